"""Reading the game's screen as a player meets it: the fake game shows its
status HUD with stamina, hunger and thirst at 60, 40 and 80 % and the main
window and the statistics overlay show those values marked as live; the game's
map screen, and a menu with the pointer, are recognised as such."""

import json
import time
import unittest
from pathlib import Path

from harness import Desktop, draw_ppm, game_scene, make_steam_tree, start_fake_game, wait_for
from test_game_files import Probe, page_folder, temp_data


def start(desk):
    settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
    settings.mkdir(parents=True, exist_ok=True)
    (settings / "settings.json").write_text(json.dumps({"lang": "en"}))
    app = desk.start_app(resources=page_folder(desk.root), env={"ZOR_SEM_ADMIN": "1"})
    return app, Probe(app)


def percent(text):
    return int(text.rstrip("%"))


class StatusBarsFromTheScreen(unittest.TestCase):
    def test_live_values_then_map_screen_then_menu(self):
        # Wider than the game, so the main window can stand beside it, in view.
        with Desktop(screen="3200x1200x24") as desk:
            tree = make_steam_tree(desk.env["HOME"])
            game = start_fake_game(desk, prefix=tree.local_app_data)
            game.open_window(1920, 1080, 0, 0, borderless=True)
            hud = game_scene("hud", 1920, 1080, 60, 40, 80, desk.root / "hud.ppm")
            game.show_picture(hud)
            game.pointer(hidden=True)
            # The file agrees with the screen, so its cross-check corrects nothing.
            game.tempdata("Ilha_Sul", temp_data(0.9, 0.4, 0.8, 0.5, b"Carnotaurus"), mtime=time.time())
            app, probe = start(desk)

            probe.wait("main", lambda o: o["dino"] and o["dino"]["state"] == "alive", "main: no dinosaur")
            wait_for(lambda: any(desk.geometry(w)[2] > 1000 for w in desk.windows("^Skarvel$", visible=True)),
                     15, "no main window")
            main = next(w for w in desk.windows("^Skarvel$", visible=True) if desk.geometry(w)[2] > 1000)
            desk.xdotool("windowmove", str(main), "2000", "40")
            game.focus()
            desk.xdotool("mousemove", "960", "540")

            want = {"stamina": 60, "hunger": 40, "thirst": 80}

            def live_values(out):
                rows, live = out["dino"]["rows"], out["dino"].get("live", [])
                return all(k in rows and k in live and abs(percent(rows[k]) - v) <= 3 for k, v in want.items())

            for page in ("stats", "main"):
                probe.wait(page, live_values, f"{page}: live stamina, hunger and thirst not shown")
            log = desk.log_text()
            self.assertIn("[vivo] HUD achado: escala 1.000 ancora (1920,1080)", log)
            self.assertIn("[vivo] cor da UI (236, 236, 236)", log)

            # The map screen: dark with the teal of its tab bar and markers.
            teal = (100, 220, 200)
            stripes = [(800 + 60 * i, 180 + 40 * j, 20, 12, teal) for i in range(5) for j in range(17)]
            game.show_picture(draw_ppm(desk.root / "map.ppm", 1920, 1080, (8, 10, 12), stripes))
            wait_for(lambda: "[tela] menu=true (cursor=Some(false) cor=Some(true))" in desk.log_text(), 10,
                     "the map screen was not recognised")

            # Back in the game, then a menu that shows the pointer: no pixel test.
            game.show_picture(hud)
            wait_for(lambda: "[tela] menu=false (cursor=Some(false) cor=Some(false))" in desk.log_text(), 10,
                     "the map screen did not end")
            game.pointer(hidden=False)
            wait_for(lambda: "[tela] menu=true (cursor=Some(true) cor=None)" in desk.log_text(), 10,
                     "the menu with the pointer was not recognised")
            self.assertIsNone(app.proc.poll(), "the program is still running")


if __name__ == "__main__":
    unittest.main()
