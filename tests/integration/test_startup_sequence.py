"""The start-up steps in the real program on a desktop of its own: the move
of the older data folder, the installer's hand-over, the start-with-the-game
entry and launcher, and a second start handing over to the first."""

import json
import os
import shutil
import time
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S, wait_for

GATE = "<!doctype html><meta charset=utf-8><title>gate</title><script>console.log('GATE-OPEN')</script>"
PAGES = {"renderer/index.html": "<!doctype html><title>main</title>", "abertura/index.html": GATE}

# Stands in for the launcher: holds its lock as the real one does and notes
# each start, so a test sees whether the program started it.
FAKE_LAUNCHER = """#!/usr/bin/env python3
import fcntl, os, time
lock = os.open(os.path.join(os.environ["XDG_RUNTIME_DIR"], "Kestrom-vigia.lock"), os.O_RDWR | os.O_CREAT, 0o600)
fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "launcher-env"), "w") as f:
    f.write("\\n".join(sorted(os.environ)))
with open(os.path.join(here, "launcher-starts"), "a") as f:
    f.write(f"{os.getpid()} {os.getcwd()}\\n")
time.sleep(60)
"""


class StartupSequence(unittest.TestCase):
    def config(self, desk):
        return Path(desk.env["XDG_CONFIG_HOME"])

    def settings(self, desk):
        return json.loads((self.config(desk) / "Skarvel" / "settings.json").read_text())

    def program_with_launcher(self, desk):
        """A copy of the program in a folder of its own, with a launcher beside it."""
        folder = desk.root / "Meus Jogos" / "Skarvel \"beta\""
        folder.mkdir(parents=True)
        shutil.copy(os.environ["SKARVEL_BIN"], folder / "skarvel")
        (folder / "zor-start").write_text(FAKE_LAUNCHER)
        (folder / "zor-start").chmod(0o755)
        return folder

    def start_copy(self, desk, folder, *args, env=None):
        saved = os.environ["SKARVEL_BIN"]
        os.environ["SKARVEL_BIN"] = str(folder / "skarvel")
        try:
            return desk.start_app(*args, resources=PAGES, env=env)
        finally:
            os.environ["SKARVEL_BIN"] = saved

    def launcher_starts(self, folder):
        path = folder / "launcher-starts"
        return path.read_text().splitlines() if path.exists() else []

    def test_older_folder_is_moved_and_its_installer_handover_applied(self):
        with Desktop() as desk:
            older = self.config(desk) / "Kestrom"
            older.mkdir()
            (older / "settings.json").write_text('{"welcomeSeen": true, "autoGame": true}')
            (older / "instalador.ini").write_text("\ufeffjogo=1\r\n jogo = 0 \r\nidioma=+1031\r\n")
            desk.start_app(resources=PAGES).wait_line("GATE-OPEN", timeout=STARTUP_S)
            self.assertIn("[nome] configuracoes do nome antigo: Movida", desk.log_text())
            self.assertFalse(older.exists())
            self.assertFalse((self.config(desk) / "Skarvel" / "instalador.ini").exists())
            settings = self.settings(desk)
            self.assertEqual((settings["welcomeSeen"], settings["autoGame"], settings["lang"]), (True, False, "de"))

    def test_installer_handover_in_utf16_is_left_alone(self):
        with Desktop() as desk:
            folder = self.config(desk) / "Skarvel"
            folder.mkdir()
            (folder / "instalador.ini").write_bytes("idioma=1031\n".encode("utf-16"))
            desk.start_app(resources=PAGES).wait_line("GATE-OPEN", timeout=STARTUP_S)
            self.assertTrue((folder / "instalador.ini").exists())
            self.assertNotEqual(self.settings(desk)["lang"], "de")
            self.assertNotIn("nome antigo", desk.log_text())  # no older folder, no line

    def test_start_with_the_game_renews_the_entry_and_starts_the_launcher_once(self):
        with Desktop() as desk:
            folder = self.program_with_launcher(desk)
            autostart = self.config(desk) / "autostart"
            autostart.mkdir()
            (autostart / "Kestrom.desktop").write_text("[Desktop Entry]\nExec=old\n")
            (self.config(desk) / "Skarvel").mkdir()
            (self.config(desk) / "Skarvel" / "settings.json").write_text('{"autoGame": true}')

            redirect = {"WEBVIEW2_USER_DATA_FOLDER": "/elsewhere", "WEBKIT_INSPECTOR_SERVER": "127.0.0.1:9",
                        "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--remote-debugging-port=9"}
            first = self.start_copy(desk, folder, env=redirect)
            first.wait_line("GATE-OPEN", timeout=STARTUP_S)
            wait_for(lambda: self.launcher_starts(folder), message="the launcher was not started")
            entry = (autostart / "Skarvel.desktop").read_text()
            exec_line = 'Exec="' + str(folder).replace('"', '\\\\"') + '/zor-start"'
            self.assertIn(exec_line, entry.splitlines())
            self.assertFalse((autostart / "Kestrom.desktop").exists())
            # What the program starts inherits its cleaned environment.
            inherited = (folder / "launcher-env").read_text().split()
            self.assertNotIn("WEBVIEW2_USER_DATA_FOLDER", inherited)
            self.assertNotIn("WEBKIT_INSPECTOR_SERVER", inherited)
            self.assertNotIn("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", inherited)
            first.stop()

            # The launcher still runs and holds its lock: no second one.
            self.start_copy(desk, folder).wait_line("GATE-OPEN", timeout=STARTUP_S)
            time.sleep(1.0)
            self.assertEqual(len(self.launcher_starts(folder)), 1, self.launcher_starts(folder))

    def test_option_off_at_start_removes_left_over_entries(self):
        with Desktop() as desk:
            folder = self.program_with_launcher(desk)
            autostart = self.config(desk) / "autostart"
            autostart.mkdir()
            (autostart / "Skarvel.desktop").write_text("[Desktop Entry]\n")
            (autostart / "Kestrom.desktop").write_text("[Desktop Entry]\n")
            self.start_copy(desk, folder).wait_line("GATE-OPEN", timeout=STARTUP_S)
            self.assertEqual(sorted(os.listdir(autostart)), [])
            self.assertEqual(self.launcher_starts(folder), [])

    def test_second_start_hands_over_and_takes_the_installer_handover(self):
        with Desktop() as desk:
            first = desk.start_app(resources=PAGES)
            first.wait_line("GATE-OPEN", timeout=STARTUP_S)
            ini = self.config(desk) / "Skarvel" / "instalador.ini"
            ini.write_text("idioma=1049\n")
            second = desk.start_app(resources=PAGES)
            self.assertEqual(second.wait_exit(timeout=60), 0)
            self.assertFalse(ini.exists())
            self.assertEqual(self.settings(desk)["lang"], "ru")
            self.assertIsNone(first.proc.poll())

    def test_hidden_pages_keep_their_timers(self):
        # The overlays draw while other windows have the focus: the engine
        # must not slow a page down for being hidden. The main window starts
        # hidden; throttled, its 50 ms timer would run about once a second.
        counting = """<!doctype html><meta charset=utf-8><title>main</title><script>
        let n = 0; setInterval(() => n++, 50);
        setTimeout(() => console.log('TICKS ' + JSON.stringify({n, hidden: document.hidden})), 4000);
        </script>"""
        with Desktop() as desk:
            app = desk.start_app(resources={"renderer/index.html": counting, "abertura/index.html": GATE})
            [ticks] = app.results("TICKS ", timeout=STARTUP_S)
            self.assertTrue(ticks["hidden"])
            self.assertGreater(ticks["n"], 40)


if __name__ == "__main__":
    unittest.main()
