"""The fake game looks like the game from outside: a process named like it,
a window carrying its pid, a picture on screen, UDP datagrams, files in its
Proton prefix, and an end when the window manager closes it."""

import os
import socket
import unittest
from pathlib import Path

from harness import Desktop, draw_ppm, make_steam_tree, start_fake_game, wait_for

RED, BLUE = (230, 20, 20), (20, 40, 220)


class FakeGameFromOutside(unittest.TestCase):
    def test_process_window_scene_udp_files_and_close(self):
        with Desktop() as desk:
            tree = make_steam_tree(desk.env["HOME"])
            game = start_fake_game(desk, prefix=tree.local_app_data)

            comm = Path(f"/proc/{game.pid}/comm").read_text().strip()
            self.assertTrue(comm.lower().startswith("theisleclient"), comm)

            window = game.open_window(320, 200, 150, 120, borderless=True)
            self.assertIn(f"= {game.pid}", desk.xprop(window, "_NET_WM_PID"))
            self.assertIn('"theisleclient-win64-shipping.exe", "steam_app_376210"', desk.xprop(window, "WM_CLASS"))

            # Left half red, right half blue: the grab must show both where they belong.
            game.show_picture(draw_ppm(desk.root / "scene.ppm", 320, 200, RED, [(160, 0, 160, 200, BLUE)]))
            x, y, width, height = desk.geometry(window)
            self.assertEqual((width, height), (320, 200))
            wait_for(lambda: desk.pixel(x + 40, y + 100) == RED and desk.pixel(x + 280, y + 100) == BLUE,
                     message="the scene is not on screen")

            desk.click(x + 30, y + 40)
            self.assertEqual(game.wait_event("click")[:3], ["1", "30", "40"])

            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as receiver:
                receiver.bind(("127.0.0.1", 0))
                receiver.settimeout(10)
                game_port = game.udp_bind(0)
                payloads = [b"\x01\x02\x03", bytes(range(64)), b"third"]
                stream = game.udp_send(receiver.getsockname(), payloads, interval_ms=30, from_port=game_port)
                self.assertEqual(game.wait_udp_done(stream), 3)
                got = [receiver.recvfrom(2048) for _ in payloads]
            self.assertEqual([data for data, _ in got], payloads)
            self.assertEqual({sender[1] for _, sender in got}, {game_port})

            written = game.tempdata("EU-1", b"\x00temp\xff", mtime=1700000000.5)
            self.assertEqual(written, tree.local_app_data / "TheIsle/Saved/Prelobby/TempData_EU-1.bin")
            self.assertEqual(written.read_bytes(), b"\x00temp\xff")
            self.assertEqual(os.stat(written).st_mtime_ns, 1700000000_500000000)

            game.request_close()
            game.wait_event("close")
            self.assertEqual(game.wait_exit(), 0)

    def test_window_states(self):
        with Desktop() as desk:
            game = start_fake_game(desk)
            window = game.open_window(400, 300, 50, 60)

            game.fullscreen(True)
            wait_for(lambda: desk.geometry(window) == (0, 0, 1920, 1080), message="not fullscreen")
            game.fullscreen(False)
            wait_for(lambda: desk.geometry(window)[2:] == (400, 300), message="not windowed again")

            game.minimize()
            wait_for(lambda: not desk.is_viewable(window), message="not minimised")
            game.restore()
            wait_for(lambda: desk.is_viewable(window), message="not restored")

            # Another window takes the focus; the game takes it back.
            other = start_fake_game(desk)
            other_window = other.open_window(200, 100, 600, 400)
            active = lambda: int(desk.run("xdotool", "getactivewindow", check=False).strip() or 0)
            wait_for(lambda: active() == other_window, message="the other window did not get the focus")
            game.focus()
            wait_for(lambda: active() == window, message="the game did not take the focus")

if __name__ == "__main__":
    unittest.main()
