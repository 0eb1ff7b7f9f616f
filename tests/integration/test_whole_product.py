"""The whole product as a player lives it, with the fake game and the maker's
local service: the session starts the autostart entry's command (zor-start);
the game starts and Skarvel starts with it, without a gate window once the
gate passes; the overlays show over the game with the position from the
game's own traffic, the vitals from its HUD and the dinosaur from its data
file; the map screen brings the button, whose click opens the map panel; the
game closes, Skarvel ends with it (autoGame) and zor-start waits for the next
game. Each step leaves a screenshot in the build's screenshot folder."""

import json
import os
import signal
import sys
import time
import unittest
from pathlib import Path

from harness import Desktop, NetNamespace, STARTUP_S, game_scene, make_steam_tree, start_fake_game, wait_for
from harness.fake_game import close_window_tool
from harness.game_packets import player_stream
from test_game_files import temp_data
from test_launcher import children
from test_overlays import pages, policy
from test_positions_from_game_traffic import SessionBusInside, helper_of

try:
    from harness.maker_service import MakerService
except ImportError:  # a build without the gate's local service
    MakerService = None

PROGRAM = Path(os.environ["SKARVEL_BIN"]).resolve()
LAUNCHER = PROGRAM.with_name("zor-start")
SHOTS = Path(os.environ.get("SKARVEL_BUILD_DIR", ".")) / "page-shots"
X, Y, ALT = -2000.25, 3000.5, 50.0
HUD = {"stamina": 60, "hunger": 40, "thirst": 80}


def launcher_beside_a_tap(folder):
    """zor-start beside a `skarvel` that runs the real program with its output
    (the pages' console) going to a file the test reads: the launcher gives
    what it starts no output of its own."""
    folder.mkdir()
    launcher = folder / "zor-start"
    launcher.write_bytes(LAUNCHER.read_bytes())
    launcher.chmod(0o755)
    output = folder / "skarvel.out"
    tap = folder / "skarvel"
    tap.write_text(f'#!/bin/sh\nexec "{PROGRAM}" "$@" >>"{output}" 2>&1\n')
    tap.chmod(0o755)
    return launcher, output


def percent(value):
    return value * 100 if value <= 1 else value


@unittest.skipUnless(os.geteuid() == 0, "the capture needs root to make a network namespace")
class WholeProduct(unittest.TestCase):
    def test_a_game_session_from_log_in_to_the_game_closing(self):
        SHOTS.mkdir(parents=True, exist_ok=True)
        with NetNamespace() as ns, Desktop() as desk, SessionBusInside(ns, desk.env) as bus, \
                MakerService(policy(), wrap=ns.wrap):
            tree = make_steam_tree(desk.env["HOME"])
            settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
            settings.mkdir(parents=True)
            (settings / "settings.json").write_text(json.dumps({"autoGame": True, "lang": "en"}))

            # Log-in: the session runs the autostart entry's command, zor-start,
            # here in the network the game uses.
            env = dict(desk.env, DBUS_SESSION_BUS_ADDRESS=bus.address, SKARVEL_PAGE_CONSOLE="1",
                       SKARVEL_RESOURCE_DIR=str(pages(desk.root / "pages")))
            command, output = launcher_beside_a_tap(desk.root / "installed")
            launcher = desk.start_program(*ns.wrap, str(command), env=env)
            wait_for(lambda: (Path(desk.env["XDG_RUNTIME_DIR"]) / "Kestrom-vigia.lock").exists(), 10,
                     "zor-start did not start")

            def heard(label, name):
                marker = f"HEARD {label} {name} "
                lines = output.read_text(errors="replace").splitlines() if output.exists() else []
                return [json.loads(l.split(marker, 1)[1]) for l in lines if marker in l]

            # The game starts: its window, its HUD, its data file and its traffic.
            game = start_fake_game(desk, prefix=tree.local_app_data,
                                   wrap=[*ns.wrap, "setpriv", "--bounding-set=-all"])
            game.settings("[/Script/TheIsle.TIGameUserSettings]\r\nFullscreenMode=1\r\n")
            game.open_window(1920, 1080, 0, 0, borderless=True)
            hud = game_scene("hud", 1920, 1080, *HUD.values(), desk.root / "hud.ppm")
            game.show_picture(hud)
            game.pointer(hidden=True)
            game.tempdata("Ilha_Sul", temp_data(0.9, 0.4, 0.8, 0.5, b"Carnotaurus"), mtime=time.time())
            port = game.udp_bind(0)
            # Five minutes of positions: the map-screen button shows only
            # while they come, however long a loaded machine takes to get there.
            game.udp_send((ns.peer_address, 9), player_stream(6000, 50, X, Y, ALT), interval_ms=50, from_port=port)
            game.focus()

            # Skarvel starts with the game, and the gate passes without a window.
            wait_for(lambda: children(launcher.proc.pid), 15, "zor-start did not start the program")
            [program] = children(launcher.proc.pid)
            gates = set()

            def gate_passed():
                gates.update(desk.windows("^Skarvel$", visible=True, size=(360, 440)))
                return "liberado na abertura em" in desk.log_text()

            wait_for(gate_passed, STARTUP_S, lambda: "the gate did not pass:\n" + desk.log_text())
            self.assertEqual(gates, set(), "a gate window showed")
            desk.screenshot(SHOTS / "whole-product-1-started-with-the-game.png")

            # A main window that shows takes the game's place in front; the
            # player puts it away (autoGame ends the program only without it).
            for main in desk.windows("^Skarvel$", visible=True, size=(1180, 760)):
                desk.run(close_window_tool(), str(main))

            # The overlays over the game: the position from the traffic, the
            # vitals from the HUD, the dinosaur from the data file.
            overlays = {label: desk.wait_window(f"^{label}$", visible=False, timeout=STARTUP_S)
                        for label in ("minimap", "coords", "stats")}
            game.focus()
            desk.xdotool("mousemove", "960", "540")
            wait_for(lambda: all(desk.is_viewable(w) for w in overlays.values()), 30, "the overlays did not show")
            wait_for(lambda: any(c.get("x") == X and c.get("y") == Y for c in heard("coords", "coord-update:coords")),
                     30, "the coordinates overlay did not hear the position from the traffic:\n"
                     + (output.read_text(errors="replace")[-3000:] if output.exists() else "")
                     + desk.log_text()[-3000:])
            self.assertIsNotNone(helper_of(program), "no capture helper under the program")

            def vitals_live(payload):
                values = {s.get("key"): s.get("value") for s in payload.get("stats", [])}
                return set(HUD) <= set(payload.get("aoVivo", {})) and all(
                    values.get(k) is not None and abs(percent(values[k]) - v) <= 3 for k, v in HUD.items())

            wait_for(lambda: any(vitals_live(p) for p in heard("stats", "dino-update:stats")), 30,
                     "the stats overlay did not hear the HUD's vitals")
            self.assertTrue(any(p.get("species") == "Carnotaurus" for p in heard("stats", "dino-update:stats")),
                            "the stats overlay did not hear the data file's dinosaur")
            time.sleep(1)  # the cards repaint with what they heard
            desk.screenshot(SHOTS / "whole-product-2-overlays-over-the-game.png")

            # The map screen (which shows the pointer): the button over its tab
            # bar, and its click opens the panel over the game.
            game.show_picture(game_scene("map", 1920, 1080, int(X), int(Y), desk.root / "map.ppm"))
            game.pointer(hidden=False)
            try:
                button = desk.wait_window("^tabbtn$", visible=True, timeout=STARTUP_S)
            except AssertionError as why:
                raise AssertionError(f"{why}:\n{desk.log_text()[-3000:]}") from None
            time.sleep(1)  # its page paints
            desk.screenshot(SHOTS / "whole-product-3-map-screen-button.png")
            before = set(desk.windows("^Skarvel$", visible=True))
            # The panel once it has its size over the game (it may map first at another).
            panel_size = lambda wh: wh[0] >= 640 and wh[1] >= 400
            new_panel = lambda: set(desk.windows("^Skarvel$", visible=True, size=panel_size)) - before
            opened = lambda: "painel aberto pelo botao" in desk.log_text()
            # A player clicks again when the first click came before the
            # button's page was ready (seconds, on a loaded machine), but not
            # when the program has only been slow to open the panel (the
            # button then hides).
            for attempt in range(3):
                bx, by, bw, bh = desk.geometry(button)
                desk.click(bx + bw // 2, by + bh // 2)
                try:
                    wait_for(lambda: opened() or new_panel(), 15)
                    break
                except AssertionError:
                    if attempt == 2:
                        raise AssertionError("the button did not answer:\n" + desk.log_text()[-3000:]) from None
            wait_for(new_panel, STARTUP_S, lambda: "the map panel did not show:\n" + desk.log_text()[-3000:])
            [panel] = new_panel()
            px, py, pw, ph = desk.geometry(panel)
            self.assertTrue(pw >= 640 and ph >= 400 and px >= 0 and py >= 0 and px + pw <= 1920 and py + ph <= 1080,
                            f"the panel is not over the game: {(px, py, pw, ph)}")
            time.sleep(1)  # its page paints
            desk.screenshot(SHOTS / "whole-product-4-map-panel.png")

            # The game closes: Skarvel ends with it, reaped; zor-start stays for the next game.
            game.request_close()
            game.wait_exit()
            wait_for(lambda: not Path(f"/proc/{program}").exists(), 30,
                     "the program did not end with the game:\n" + desk.log_text()[-3000:])
            desk.screenshot(SHOTS / "whole-product-5-game-closed.png")
            self.assertIsNone(launcher.proc.poll(), "zor-start ended with the game")
            time.sleep(2.5)  # one look of zor-start's with no game, so the next one is a new start

            game = start_fake_game(desk, prefix=tree.local_app_data,
                                   wrap=[*ns.wrap, "setpriv", "--bounding-set=-all"])
            wait_for(lambda: children(launcher.proc.pid), 15, "zor-start did not start the program for the next game")
            [again] = children(launcher.proc.pid)
            self.assertNotEqual(again, program)
            os.kill(again, signal.SIGTERM)
            wait_for(lambda: not Path(f"/proc/{again}").exists(), 20, "the second program did not end")
            game.stop()
            launcher.stop()


if __name__ == "__main__":
    # The overlays show only once the gate passed, which takes the maker's service.
    if MakerService is None or not os.environ.get("MAKER_SERVICE"):
        print("skipped: this build has no local maker service")
        sys.exit(77)
    unittest.main()
