"""The game's files as a player meets them: the fake game writes its
temporary data file into its Proton prefix and the main window's dinosaur
card and the statistics overlay show the species, server, growth and vitals;
closing the game says so; and the window-mode switch from the settings tab
closes the running game, rewrites its settings file with a backup and asks
the desktop to start the game again through Steam."""

import json
import os
import re
import shutil
import stat
import struct
import threading
import time
import unittest
import zlib
from pathlib import Path

from harness import Desktop, STARTUP_S, make_steam_tree, start_fake_game, wait_for

HERE = Path(__file__).resolve().parent
RENDERER = HERE.parents[1] / "renderer"
PROBE_TAG = '<script type="module" src="/probe.js"></script>\n</head>'


def page_folder(root):
    """The real pages as the program's resource folder, with the probe in each."""
    target = root / "pages"
    shutil.copytree(RENDERER, target / "renderer")
    for entry in (target / "renderer").iterdir():
        (target / entry.name).symlink_to(entry)
    for html in (target / "renderer").rglob("index.html"):
        html.write_text(html.read_text(encoding="utf-8").replace("</head>", PROBE_TAG, 1), encoding="utf-8")
    shutil.copy(HERE / "game_files" / "probe.js", target / "probe.js")
    return target


def translation(lang, key):
    text = (RENDERER / "lib" / "i18n" / f"{lang}.js").read_text(encoding="utf-8")
    return re.search(r"'" + re.escape(key) + r"':\s*'((?:[^'\\]|\\.)*)'", text).group(1)


def temp_data(health, hunger, thirst, growth, species):
    record = struct.pack("<ffffI", health, hunger, thirst, growth, len(species) + 1) + species + b"\0" + b"\0" * 8
    return b"\x00\x01\x02\x03" + zlib.compress(record) + b"ignored tail"


class Probe:
    """The latest report of each page's probe."""

    def __init__(self, app):
        self.app = app

    def latest(self, page):
        for line in reversed(list(self.app.lines)):
            m = re.search(r"PROBE (.*)$", line)
            if m:
                out = json.loads(m.group(1))
                if out["page"] == page:
                    return out
        return None

    def wait(self, page, check, message, timeout=STARTUP_S):
        seen = []

        def ok():
            out = self.latest(page)
            seen[:] = [out]
            return out is not None and check(out)

        try:
            wait_for(ok, timeout=timeout, message=message)
        except AssertionError:
            raise AssertionError(f"{message}; last report: {seen[0]}; output:\n" + "\n".join(self.app.lines[-40:]))
        return seen[0]


def start(desk, lang):
    settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
    settings.mkdir(parents=True, exist_ok=True)
    (settings / "settings.json").write_text(json.dumps({"lang": lang}))
    app = desk.start_app(resources=page_folder(desk.root), env={"ZOR_SEM_ADMIN": "1"})
    return app, Probe(app)


class DinosaurFromTheGamesFile(unittest.TestCase):
    def test_card_and_overlay_follow_the_file_then_the_game_closing(self):
        with Desktop() as desk:
            tree = make_steam_tree(desk.env["HOME"])
            game = start_fake_game(desk, prefix=tree.local_app_data)
            game.open_window(320, 200, 1580, 860)
            game.tempdata("Ilha_<b>Sul&amp;", temp_data(0.8, 0.5, 0.25, 0.4567, b"Carnotaurus"), mtime=time.time())
            app, probe = start(desk, "ja")

            shown = {"state": "alive", "species": "Carnotaurus", "server": "Ilha <b>Sul&amp;", "elements": 0,
                     "rows": {"health": "80%", "hunger": "50%", "thirst": "25%", "growth": "46%"}}
            for page in ("main", "stats"):
                out = probe.wait(page, lambda o: o["dino"] and o["dino"]["state"] == "alive", f"{page}: no dinosaur")
                self.assertEqual({k: out["dino"][k] for k in shown}, shown, page)
                self.assertEqual(out["lang"], "ja")

            # A new version of the file reaches both at once.
            game.tempdata("Ilha_<b>Sul&amp;", temp_data(0.3, 0.9, 0.1, 0.5, b"Carnotaurus"), mtime=time.time() + 1)
            for page in ("main", "stats"):
                probe.wait(page, lambda o: o["dino"]["rows"].get("health") == "30%", f"{page}: not updated")

            game.stop()
            closed = translation("ja", "dino.gameClosed")
            for page in ("main", "stats"):
                out = probe.wait(page, lambda o: o["dino"]["state"] == "closed", f"{page}: game not closed")
                self.assertEqual(out["dino"]["title"], closed)
            log = desk.log_text()
            self.assertIn("[status] status novo: intervalo=0s especie=Carnotaurus cresc=45.67% vida=80%", log)
            self.assertIn("[status] sem status valido: jogoFechado", log)


class WindowModeSwitch(unittest.TestCase):
    def test_switch_from_the_settings_tab_while_the_game_runs(self):
        with Desktop() as desk:
            # The desktop's handler for steam:// addresses is a stand-in that records them.
            record = desk.root / "opened.txt"
            opener = desk.root / "fake-steam"
            opener.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
            opener.chmod(0o755)
            apps = Path(desk.env["XDG_DATA_HOME"]) / "applications"
            apps.mkdir(parents=True, exist_ok=True)
            (apps / "fake-steam.desktop").write_text(
                "[Desktop Entry]\nType=Application\nName=Fake Steam\n"
                f"Exec={opener} %u\nMimeType=x-scheme-handler/steam;\nNoDisplay=true\n")
            (Path(desk.env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
                "[Default Applications]\nx-scheme-handler/steam=fake-steam.desktop\n")

            tree = make_steam_tree(desk.env["HOME"])
            game = start_fake_game(desk, prefix=tree.local_app_data)
            # Steam reaps the game when it ends; here the test is its parent.
            threading.Thread(target=game.proc.wait, daemon=True).start()
            original = "[/Script/Engine.GameUserSettings]\r\nFullscreenMode=0\r\nResolutionSizeX=1920\r\n"
            ini = game.settings(original)
            ini.chmod(0o444)
            game.open_window(320, 200, 1580, 860)
            app, probe = start(desk, "en")

            def click(name, done):
                # The settings tab still lays out while the game's state
                # arrives: a button that moved under the click is clicked again
                # where it now is.
                for _ in range(5):
                    out = probe.wait("main", lambda o: o["clicks"][name] is not None, f"no {name} to click")
                    at = out["clicks"][name]
                    main = next(iter(desk.windows("^Skarvel$", visible=True, size=lambda wh: wh[0] > 1000)))
                    x, y = desk.geometry(main)[:2]
                    desk.click(x + at[0], y + at[1])
                    out = probe.wait("main", lambda o: done(o) or o["clicks"][name] not in (None, at),
                                     f"nothing came of clicking {name}")
                    if done(out):
                        return
                self.fail(f"{name} kept moving away from the click")

            # No maker's service here: the gate window stays up, in front with
            # the focus it opened with, over the middle of the main window.
            # The player moves it aside, as the test does.
            wait_for(lambda: desk.windows("^Skarvel$", visible=True, size=lambda wh: wh[0] < 600),
                     timeout=STARTUP_S, message="the gate window did not open")
            for gate in desk.windows("^Skarvel$", visible=True, size=lambda wh: wh[0] < 600):
                desk.xdotool("windowmove", str(gate), "0", "0")
            probe.wait("main", lambda o: o["wmState"] == translation("en", "wm.fullscreen"), "window mode not read")
            click("settings", lambda o: o["clicks"]["fix"] is not None)
            click("fix", lambda o: o["clicks"]["ok"] is not None)  # the game is running: the page asks first
            click("ok", lambda o: o["clicks"]["ok"] is None)

            texts = {translation("en", f"wm.phase.{p}"): p for p in ("fechando", "ajustando", "abrindo", "pronto")}
            shown = lambda: [texts.get(m.group(1), m.group(1)) for m in map(re.compile(r"PHASE (.*)$").search,
                                                                            list(app.lines)) if m]
            wait_for(lambda: "abrindo" in shown(), timeout=40, message="the game was not started again")
            self.assertEqual(shown(), ["fechando", "ajustando", "abrindo"])
            self.assertEqual(game.wait_exit(timeout=5), 0, "the game closed its window on request")
            wait_for(lambda: record.exists() and record.read_text() == "steam://rungameid/376210\n",
                     message="Steam was not asked to start the game")

            self.assertEqual(ini.read_bytes(),
                             b"[/Script/Engine.GameUserSettings]\r\nLastConfirmedFullscreenMode=1\r\n"
                             b"PreferredFullscreenMode=1\r\nFullscreenMode=1\r\nResolutionSizeX=1920\r\n")
            self.assertEqual(stat.S_IMODE(os.stat(ini).st_mode), 0o444, "still read-only")
            self.assertEqual(ini.with_name("GameUserSettings.ini.antes-oskuna").read_bytes(), original.encode())

            wait_for(lambda: "pronto" in shown(), timeout=60, message="the switch did not end")
            self.assertEqual(shown(), ["fechando", "ajustando", "abrindo", "pronto"])
            self.assertEqual(probe.latest("main")["wmState"], translation("en", "wm.borderless"))


if __name__ == "__main__":
    unittest.main()
