"""Every real page in every language, the main window's pages at its default
and its smallest size, laid out by the real program's web engine: no text
box overlaps another, none overflows its container or is cut short, and the
overlays' arrange-mode label covers none of their content. Screenshots of
the tightest cases go to <build>/page-shots/ for a look."""

import json
import re
import time
import unittest

from harness import Desktop
from test_pages import SHOTS, page_folder


class PageLayout(unittest.TestCase):
    def test_no_text_overlaps_or_overflows_in_any_language_or_window_size(self):
        SHOTS.mkdir(parents=True, exist_ok=True)
        result, errors = None, []
        with Desktop() as desk:
            app = desk.start_app(resources=page_folder(desk.root, "layout_probe.js"), env={"ZOR_SEM_ADMIN": "1"})
            main = None
            seen = 0
            deadline = time.monotonic() + 400
            while result is None and not errors and time.monotonic() < deadline and app.proc.poll() is None:
                lines = app.lines[seen:]
                seen += len(lines)
                for line in lines:
                    if main is None and ("RESIZE" in line or "SHOT" in line):
                        main = desk.windows("^Skarvel$", visible=True, size=(1180, 760))[0]
                    if m := re.search(r"RESULT (.*)$", line):
                        result = json.loads(m.group(1))
                    elif m := re.search(r"RESIZE (\d+) (\d+)$", line):
                        desk.xdotool("windowsize", str(main), m.group(1), m.group(2))
                    elif m := re.search(r"SHOT (\S+) (\d+) (\d+)$", line):
                        whole = SHOTS / f"{m.group(1)}.full.png"
                        desk.run("import", "-window", str(main), str(whole))
                        desk.run("convert", str(whole), "-crop", f"{m.group(2)}x{m.group(3)}+0+0", "+repage",
                                 str(SHOTS / f"{m.group(1)}.png"))
                        whole.unlink()
                    elif "PROBE-ERROR" in line:
                        errors.append(line)
                time.sleep(0.05)
        self.assertEqual(errors, [])
        self.assertIsNotNone(result, "the layout walk did not finish:\n" + "\n".join(app.lines[-30:]))
        # main: 2 sizes x 13 languages x 4 tabs; 3 overlays x 13 x 2; button 13 x 2;
        # panel 2 x 13; gate 13 x 2.
        self.assertEqual(result["checked"], 104 + 78 + 26 + 26 + 26)
        self.assertEqual(result["problems"], [], "\n".join(result["problems"]))


if __name__ == "__main__":
    unittest.main()
