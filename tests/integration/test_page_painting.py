"""Where no graphics device can be opened, GL runs on the processor, and the
web process is told to paint the pages with the processor instead; a user's
own choice of the engine's switch is passed on untouched."""

import os
import subprocess
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S

SWITCH = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
PAGE = """<!doctype html><meta charset="utf-8"><title>main</title>
<script>window.skarvel.listen('none', () => {}).ready.then(() => console.log('PAGE-UP'));</script>"""


def painting_here():
    """The switch the program should pass on from this machine's environment:
    the user's own, else 1 where GL would run on the processor."""
    if SWITCH in os.environ:
        return os.environ[SWITCH]
    if os.environ.get("LIBGL_ALWAYS_SOFTWARE") in ("1", "true", "yes", "y"):
        return "1"
    nodes = Path("/dev/dri").glob("renderD*") if Path("/dev/dri").is_dir() else []
    device = any(os.access(n, os.R_OK | os.W_OK) for n in nodes) or os.access("/dev/nvidiactl", os.R_OK | os.W_OK)
    return None if device else "1"


def web_process_switch(app):
    found = subprocess.run(["pgrep", "-P", str(app.proc.pid), "WebKitWebProces"], stdout=subprocess.PIPE, text=True)
    [pid] = found.stdout.split()
    environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    values = [e.split(b"=", 1)[1].decode() for e in environ if e.startswith(SWITCH.encode() + b"=")]
    return values[0] if values else None


class PagePainting(unittest.TestCase):
    def test_the_web_process_paints_with_the_processor_where_gl_would_run_on_it(self):
        cases = [({}, painting_here()), ({SWITCH: "0"}, "0")]
        for env, expected in cases:
            with self.subTest(env=env), Desktop() as desk:
                app = desk.start_app(resources={"renderer/index.html": PAGE}, env=env)
                app.wait_line("PAGE-UP", timeout=STARTUP_S)  # the web process runs the page
                self.assertEqual(web_process_switch(app), expected)


if __name__ == "__main__":
    unittest.main()
