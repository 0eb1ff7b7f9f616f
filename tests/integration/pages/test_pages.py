"""The real pages in the real program: each loads through zorb:// without a
page error, reacts to the events the program pushes (positions, dinosaur,
language, gate, map-screen button, map panel), calls its commands, and is
photographed into <build>/page-shots/ for a look."""

import json
import os
import re
import shutil
import time
import unittest
from pathlib import Path

from harness import Desktop

HERE = Path(__file__).resolve().parent
RENDERER = HERE.parents[2] / "renderer"
SHOTS = Path(os.environ.get("SKARVEL_BUILD_DIR", ".")) / "page-shots"
PROBE_TAG = '<script type="module" src="/probe.js"></script>\n</head>'
LABELS = "main|abertura|minimap|coords|stats|tabbtn|mapajogo"


def page_folder(root, probe="probe.js"):
    """A copy of the pages laid out as the program's resource folder, with
    the probe (a script of this folder) added to every page."""
    target = root / "pages"
    shutil.copytree(RENDERER, target / "renderer")
    for entry in (target / "renderer").iterdir():
        (target / entry.name).symlink_to(entry)
    for html in (target / "renderer").rglob("index.html"):
        html.write_text(html.read_text(encoding="utf-8").replace("</head>", PROBE_TAG, 1), encoding="utf-8")
    shutil.copy(HERE / probe, target / "probe.js")
    return target


def photograph(desk, name, width, height):
    """The page's window, cut to the size the page has in its own window."""
    size = (360, 440) if name.startswith("abertura") else (1180, 760)
    for window in desk.windows("^Skarvel$", visible=True, size=size):
        whole = SHOTS / f"{name}.full.png"
        desk.run("import", "-window", str(window), str(whole))
        desk.run("convert", str(whole), "-crop", f"{width}x{height}+0+0", "+repage", str(SHOTS / f"{name}.png"))
        whole.unlink()
        return True
    return False


class Pages(unittest.TestCase):
    """One run of the program walks every page; the tests read its record."""

    @classmethod
    def setUpClass(cls):
        SHOTS.mkdir(parents=True, exist_ok=True)
        cls.results, cls.shots, cls.output = {}, set(), []
        with Desktop() as desk:
            app = desk.start_app(resources=page_folder(desk.root), env={"ZOR_SEM_ADMIN": "1"})
            # The walk takes about a minute on a quiet machine and up to two
            # and a half on two loaded cores.
            deadline = time.monotonic() + 270
            seen = 0
            try:
                while "done" not in cls.results or "abertura" not in cls.results:
                    ended = app.proc.poll() is not None
                    if ended:
                        app._reader.join(timeout=5)  # everything it printed before ending
                    lines = app.lines[seen:]
                    seen += len(lines)
                    for line in lines:
                        if m := re.search(r"RESULT (.*)$", line):
                            out = json.loads(m.group(1))
                            cls.results[out["page"]] = out
                        elif m := re.search(r"SHOT (\S+) (\d+) (\d+)$", line):
                            if photograph(desk, m.group(1), int(m.group(2)), int(m.group(3))):
                                cls.shots.add(m.group(1))
                    if ended or time.monotonic() > deadline or any("PROBE-ERROR" in l for l in lines):
                        break
                    time.sleep(0.05)
                cls.exit_code = None
                if cls.results.get("main", {}).get("commands"):
                    cls.exit_code = app.wait_exit(timeout=20)
            finally:
                cls.output = list(app.lines)
                cls.log = desk.log_text()
                path = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "settings.json"
                cls.settings = json.loads(path.read_text()) if path.exists() else {}

    def record(self, page):
        self.assertIn(page, self.results, "\n".join(self.output))
        return self.results[page]

    def test_every_page_loads_without_a_page_error(self):
        self.assertEqual([l for l in self.output if "PROBE-ERROR" in l], [])
        self.assertIn("done", self.results, "\n".join(self.output))
        errors = [l for l in self.log.splitlines() if re.search(rf"\[ui\] ({LABELS}): ", l) and "probe-" not in l]
        self.assertEqual(errors, [])
        self.assertGreaterEqual(len(self.shots), 12, sorted(self.shots))

    def test_main_window_follows_position_dinosaur_and_language(self):
        main = self.record("main")
        self.assertEqual((main["x"], main["y"], main["alt"]), ("45,457", "56,155", "54 m"))
        self.assertIn(main["yaw"], ("120°", "130°"))  # the mouse estimate while fresh, else the fix's
        self.assertFalse(main["waiting"])
        self.assertEqual(main["species"], "Carnotaurus")
        self.assertEqual(main["server"], "Test <b>Server</b> #1")  # shown as text, never as markup
        self.assertFalse(main["markup"])
        self.assertEqual(main["stats"], ["92%", "44%", "15%", "60%", "75%"])
        self.assertEqual(len(main["langs"]), 13)
        self.assertEqual({code: ok for code, ok in main["langs"].items() if ok is not True}, {})

    def test_overlays_button_and_panel_follow_their_events(self):
        minimap = self.record("minimap")
        self.assertEqual((minimap["x"], minimap["waiting"]), ("45,457", False))
        coords = self.record("coords")
        self.assertEqual((coords["x"], coords["y"], coords["yaw"], coords["waiting"]), ("-98,765", "4,321", "270°", False))
        self.assertIn("123 m", coords["alt"])
        stats = self.record("stats")
        self.assertEqual(stats["alive"]["species"], "Carnotaurus")
        self.assertEqual(stats["alive"]["stats"], ["Health", "Stamina", "Hunger", "Thirst", "Growth"])
        self.assertEqual(stats["closed"], "Game closed")
        tab = self.record("tabbtn")
        self.assertEqual((tab["before"], tab["after"], tab["cor"]), ("Skarvel map", "Close map", "#e0b04a"))
        panel = self.record("mapajogo")
        self.assertIn("X 45,457", panel["coords"])
        self.assertEqual((panel["species"], panel["waiting"]), ("Carnotaurus", False))

    def test_gate_window_explains_the_phase_and_the_update(self):
        gate = self.record("abertura")
        self.assertEqual(gate["failing"]["title"], "No connection to the service")
        self.assertIn("Attempt 3", gate["failing"]["meta"])
        self.assertIn("next try in", gate["failing"]["meta"])
        self.assertEqual(gate["failing"]["notice"], "Maintenance tonight <i>22:00</i>")
        self.assertFalse(gate["failing"]["markup"])
        self.assertTrue(gate["failing"]["retry"])
        self.assertEqual(gate["updating"]["update"], "Downloading version 2.8.0: 40%")
        self.assertFalse(gate["updating"]["retry"])
        self.assertEqual(gate["open"], {"title": "All set", "retry": False, "quit": False})

    def test_pages_call_the_program_commands(self):
        main = self.record("main")
        if not main["commands"]:
            self.skipTest("the program's command dispatcher is not plugged in yet")
        self.assertTrue(main["viaProgram"])  # the language select went through set_setting and lang-update
        self.assertEqual(self.settings.get("vivo", {}).get("ativo"), False)
        self.assertEqual(self.settings.get("lang"), "en")
        self.assertEqual(self.settings.get("mapPrefs", {}).get("checkpoint"), {"x": 150000, "y": 60000})
        self.assertIs(self.record("tabbtn")["clicked"], True)
        # Errors the probe made on purpose, reported by the page.
        self.assertRegex(self.log, r"\[ui\] abertura: .*probe-thrown @ probe\.js:\d+")
        self.assertIn("[ui] abertura: promessa rejeitada: probe-rejected", self.log)
        # The gate page's Quit ends the program.
        self.assertEqual(self.exit_code, 0)
        self.assertIn("fechado pela tela do portao", self.log)


if __name__ == "__main__":
    unittest.main()
