"""Start with the game switched from a page, and the uninstall path, in the
real program on a desktop of its own."""

import json
import os
import shutil
import time
import unittest
from pathlib import Path

from harness import Desktop, wait_for

MAIN = "<!doctype html><meta charset=utf-8><title>main</title>"


def gate(script):
    return f"""<!doctype html><meta charset="utf-8"><title>gate</title><script>
const api = window.skarvel;
const say = (tag, value) => console.log(tag + ' ' + JSON.stringify(value));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {{ {script} }})();
</script>"""


TOGGLE = gate("""
  const heard = [];
  await api.listen('auto-jogo', (on) => heard.push(on)).ready;
  // The event and the reply travel apart: wait for the event, a while at most.
  const hear = async (n) => { for (let i = 0; i < 100 && heard.length < n; i++) await pause(50); };
  await api.invoke('set_setting', { key: 'autoGame', value: true });
  await hear(1);
  say('ON', heard);
  // Switch off once the test has looked (it then puts the file go-off in place).
  // Every page address answers, a missing file with an empty body: look at the text.
  const goOff = () => fetch('/go-off', { cache: 'no-store' }).then((r) => r.text(), () => '').then((t) => t.trim() === 'now');
  while (!(await goOff())) await pause(100);
  await api.invoke('set_setting', { key: 'autoGame', value: false });
  await hear(2);
  say('OFF', heard);
""")

UNINSTALL = gate("say('UNINSTALL', await api.invoke('desinstalar'));")

FAKE_LAUNCHER = """#!/bin/sh
echo started >> "$(dirname "$0")/launcher-starts"
exec sleep 30 >/dev/null
"""

FAKE_UNINSTALLER = """#!/bin/sh
printf '%s %s\\n' "$#" "$PWD" > "$(dirname "$0")/uninstaller-ran"
"""


class DataResetAndStartWithGame(unittest.TestCase):
    def copy_program(self, desk, **extras):
        folder = desk.root / "program"
        folder.mkdir()
        shutil.copy(os.environ["SKARVEL_BIN"], folder / "skarvel")
        for name, text in extras.items():
            (folder / name.replace("_", "-")).write_text(text)
            (folder / name.replace("_", "-")).chmod(0o755)
        return folder

    def start(self, desk, program, pages):
        saved = os.environ["SKARVEL_BIN"]
        os.environ["SKARVEL_BIN"] = str(program)
        try:
            return desk.start_app(resources=pages)
        finally:
            os.environ["SKARVEL_BIN"] = saved

    def test_switching_from_a_page_writes_and_removes_the_autostart_entry(self):
        with Desktop() as desk:
            program = self.copy_program(desk, zor_start=FAKE_LAUNCHER)
            entry = Path(desk.env["XDG_CONFIG_HOME"]) / "autostart" / "Skarvel.desktop"
            app = self.start(desk, program / "skarvel", {"renderer/index.html": MAIN, "abertura/index.html": TOGGLE})
            [heard] = app.results("ON ", timeout=90)
            self.assertEqual(heard, [True])
            self.assertIn(f'Exec="{program}/zor-start"', entry.read_text())
            wait_for(lambda: (program / "launcher-starts").exists(), message="launcher not started")
            (desk.root / "resources" / "go-off").write_text("now")
            [heard] = app.results("OFF ", timeout=90)
            self.assertEqual(heard, [True, False])
            self.assertFalse(entry.exists())
            settings = json.loads((Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "settings.json").read_text())
            self.assertIs(settings["autoGame"], False)

    def test_uninstall_resets_leaves_the_marker_starts_the_uninstaller_and_exits(self):
        with Desktop() as desk:
            program = self.copy_program(desk, uninstall=FAKE_UNINSTALLER)
            settings_dir = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
            settings_dir.mkdir()
            (settings_dir / "settings.json").write_text('{"lang": "de"}')
            app = self.start(desk, program / "skarvel", {"renderer/index.html": MAIN, "abertura/index.html": UNINSTALL})
            [reply] = app.results("UNINSTALL ", timeout=90)
            self.assertEqual(reply, {"ok": True})
            self.assertEqual(app.wait_exit(timeout=10), 0)
            self.assertEqual((settings_dir / "apagar-tudo").read_bytes(), b"1")
            self.assertFalse((settings_dir / "settings.json").exists())
            wait_for(lambda: (program / "uninstaller-ran").exists(), message="uninstaller not started")
            self.assertEqual((program / "uninstaller-ran").read_text(), f"0 {program}\n")


if __name__ == "__main__":
    unittest.main()
