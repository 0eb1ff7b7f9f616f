"""The heading on a desktop: relative motion made with XTest reaches the
intake as raw counts; with a game in front that hides the pointer and
reports fixes through the position tracking's interface, the heading learns
its calibration and "giro-yaw" reaches a page with a heading that follows
the motion; and in the program itself, a fix from the game's traffic and the
mouse turn the minimap's heading."""

import json
import os
import re
import time
import unittest
from pathlib import Path

from harness import Desktop, NetNamespace, STARTUP_S, wait_for
from harness.desktop import IDENTIFIER
from harness.fake_game import start_fake_game
from harness.game_packets import player_stream
from test_positions_from_game_traffic import SessionBusInside

PROBE = os.environ["HEADING_PROBE"]


def move(desk, dx, count, per_second):
    mover = desk.start_program(PROBE, "move", str(dx), str(count), str(per_second))
    mover.wait_line("^DONE$", timeout=count / per_second + 20)


def counts(app):
    return [int(line.split()[1]) for line in app.lines if line.startswith("DX ")]


class Heading(unittest.TestCase):
    def test_program_starts_its_mouse_intake(self):
        pages = {"renderer/index.html": "<!doctype html><title>main</title>",
                 "abertura/index.html": "<!doctype html><title>gate</title>"}
        with Desktop(compositor=False) as desk:
            desk.start_app("--com-jogo", resources=pages)
            wait_for(lambda: "[giro] ligado" in desk.log_text(), STARTUP_S, lambda: f"log: {desk.log_text()}")

    def test_relative_motion_arrives_as_raw_counts(self):
        with Desktop(compositor=False) as desk:
            raw = desk.start_program(PROBE, "raw")
            raw.wait_line("^READY$")
            move(desk, 7, 1, 100)
            move(desk, -3, 2, 100)
            wait_for(lambda: len(counts(raw)) >= 3, 10, f"counts: {raw.lines}")
            self.assertEqual(counts(raw), [7, -3, -3])
            # Vertical motion only: nothing.
            desk.xdotool("mousemove_relative", "--", "0", "25")
            move(desk, 1, 1, 100)
            wait_for(lambda: len(counts(raw)) >= 4, 10, f"counts: {raw.lines}")
            self.assertEqual(counts(raw), [7, -3, -3, 1])

    def test_pointer_visibility_follows_its_image(self):
        with Desktop(compositor=False) as desk:
            probe = desk.start_program(PROBE, "cursor")
            self.assertEqual(probe.wait_exit(), 0)
            self.assertEqual([line for line in probe.lines if line.startswith("CURSOR")],
                             ["CURSOR shown", "CURSOR hidden", "CURSOR hidden", "CURSOR shown"])

    def test_heading_follows_the_mouse_between_fixes(self):
        with Desktop(compositor=False) as desk:
            # The game in front, full screen, its pointer hidden: the player looks around.
            game = start_fake_game(desk)
            game.open_window(1920, 1080, 0, 0, borderless=True)
            game.pointer(hidden=True)
            game.focus()
            desk.xdotool("mousemove", "960", "540")
            probe = desk.start_program(PROBE, "heading", env=dict(desk.env, NO_AT_BRIDGE="1"))
            probe.wait_line("^PAGE READY$", timeout=STARTUP_S)

            def pages():
                return [json.loads(line[5:]) for line in probe.lines if line.startswith("PAGE {")]

            def fixes():
                return [float(line.split()[1]) for line in probe.lines if line.startswith("FIX ")]

            def steady():
                """The game stopped turning: its last five fixes (250 ms) agree."""
                last = fixes()[-5:]
                return len(last) == 5 and max(last) - min(last) < 0.01

            # Swaying right and left, 1000 counts a second: the fixes teach the
            # heading its gain (nothing is sent before). It learns from fixes
            # that came in time while the mouse moved, which a busy machine
            # delays or drops: the player sways until the heading is sent.
            deadline = time.monotonic() + STARTUP_S
            while not any("y" in p for p in pages()):
                learned = [line for line in probe.lines if line.startswith("STATE ")][-2:]
                self.assertLess(time.monotonic(), deadline, f"no giro-yaw after swaying: {learned}")
                for dx in (2, -2) * 2:
                    move(desk, dx, 500, 1000)
                wait_for(steady, 15, "the game did not stop turning")

            # Now a turn to the right: the page's heading rises with it, never
            # steps back, and settles on the game's own heading.
            start_page, start_fixes, start_fix = len(pages()), len(fixes()), fixes()[-1]
            move(desk, 1, 400, 1000)  # 20 degrees
            wait_for(lambda: abs((fixes()[-1] - start_fix) % 360 - 20) < 1 and steady(), 30, "the game did not turn")
            end_fix = fixes()[-1]

            def settled():
                last = [p for p in pages()[start_page:] if "y" in p][-1:]
                return last and abs((last[0]["y"] - end_fix + 180) % 360 - 180) < 0.5

            wait_for(settled, 15, lambda: f"the heading did not settle on {end_fix}: {pages()[-5:]}")
            turn = [p for p in pages()[start_page:] if "y" in p]
            self.assertGreater(len(turn), 10, turn)
            # Degrees from the heading before the turn, -180..180.
            ys = [(p["y"] - start_fix + 180) % 360 - 180 for p in turn]
            # While the mouse turns it, the heading never steps back (a fix
            # landing behind the estimate is absorbed); only after the mouse
            # stopped may it ease back onto the fix by hundredths.
            turning = [y for p, y in zip(turn, ys) if p["m"]]
            self.assertGreater(len(turning), 10, turn)
            for a, b in zip(turning, turning[1:]):
                self.assertGreaterEqual(b, a - 0.1, turning)
            self.assertAlmostEqual((end_fix - start_fix) % 360, 20, delta=1)
            self.assertAlmostEqual(ys[-1], (end_fix - start_fix) % 360, delta=0.5)
            # The output ran ahead of the fixes: values between the fixes.
            self.assertGreater(len({round(y, 2) for y in ys}), len(set(fixes()[start_fixes:])), ys)


    @unittest.skipUnless(os.geteuid() == 0, "the game's traffic is captured in a network namespace, as root")
    def test_program_turns_the_minimaps_heading_with_the_mouse(self):
        minimap = ("<!doctype html><meta charset=utf-8><title>minimap</title><script>"
                   "window.skarvel.listen('giro-yaw:minimap', (p) => console.log('GIRO ' + JSON.stringify(p)))"
                   ".ready.then(() => console.log('MINIMAP READY'));</script>")
        main = "<!doctype html><meta charset=utf-8><title>main</title><script src=\"probe.js\"></script>"
        probe = ("window.skarvel.listen('coord-update', (p) => console.log('COORD ' + JSON.stringify(p)))"
                 ".ready.then(() => console.log('MAIN READY'));")
        pages = {"renderer/index.html": main, "renderer/probe.js": probe,
                 "abertura/index.html": "<!doctype html><title>gate</title>", "overlay/minimap.html": minimap}
        with NetNamespace() as ns, Desktop() as desk, SessionBusInside(ns, desk.env) as bus:
            # A calibration learned in an earlier run: 0.05 degrees a count.
            folder = Path(desk.env["XDG_DATA_HOME"]) / IDENTIFIER
            folder.mkdir(parents=True, exist_ok=True)
            (folder / "giro.json").write_text('{"k":0.05,"l":0}')
            app = desk.start_app("--com-jogo", resources=pages, wrap=ns.wrap,
                                 env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
            app.wait_line("MINIMAP READY", timeout=STARTUP_S)
            app.wait_line("MAIN READY", timeout=STARTUP_S)

            # The game in front, its pointer hidden; the player stands facing 90 degrees.
            game = start_fake_game(desk, wrap=[*ns.wrap, "setpriv", "--bounding-set=-all"])
            game.open_window(1920, 1080, 0, 0, borderless=True)
            game.pointer(hidden=True)
            game.focus()
            desk.xdotool("mousemove", "960", "540")
            port = game.udp_bind(0)
            game.udp_send((ns.peer_address, 9), player_stream(400, 50, -2000.25, 3000.5, 50.0), interval_ms=50,
                          from_port=port)
            app.wait_line(r"COORD .*\"yaw\":90\b", timeout=30)

            # 40 counts to the right: two degrees, between fixes.
            move(desk, 1, 40, 1000)
            def heard():
                return [json.loads(m.group(1)) for m in (re.search(r"GIRO (\{.*\})$", line) for line in app.lines) if m]
            wait_for(lambda: any("y" in p and abs(p["y"] - 92) < 0.3 for p in heard()), 15,
                     f"no heading near 92: {heard()[-5:]}")
            turning = [p for p in heard() if "y" in p]
            self.assertTrue(any(p["m"] for p in turning), turning)
            self.assertTrue(all(89.9 < p["y"] < 92.1 for p in turning), turning)


if __name__ == "__main__":
    unittest.main()
