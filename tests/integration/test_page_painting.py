"""Where no graphics device can be opened, GL runs on the processor, and the
web process is told to paint the pages with the processor instead; a user's
own choice of the engine's switch is passed on untouched."""

import os
import subprocess
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S
from harness.desktop import wait_for

SWITCH = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
PAGE = """<!doctype html><meta charset="utf-8"><title>main</title>
<script>window.skarvel.listen('none', () => {}).ready.then(() => console.log('PAGE-UP'));</script>"""


def graphics_device():
    """A device the web process could use for GL, as the program judges it."""
    nodes = Path("/dev/dri").glob("renderD*") if Path("/dev/dri").is_dir() else []
    return any(os.access(n, os.R_OK | os.W_OK) for n in nodes) or os.access("/dev/nvidiactl", os.R_OK | os.W_OK)


def web_process_switch(app):
    found = subprocess.run(["pgrep", "-P", str(app.proc.pid), "WebKitWebProces"], stdout=subprocess.PIPE, text=True)
    [pid] = found.stdout.split()
    environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    values = [e.split(b"=", 1)[1].decode() for e in environ if e.startswith(SWITCH.encode() + b"=")]
    return values[0] if values else None


class PagePainting(unittest.TestCase):
    def test_the_web_process_paints_with_the_processor_where_gl_would_run_on_it(self):
        cases = [({}, None if graphics_device() else "1"), ({SWITCH: "0"}, "0")]
        for env, expected in cases:
            with self.subTest(env=env), Desktop() as desk:
                app = desk.start_app(resources={"renderer/index.html": PAGE}, env=env)
                app.wait_line("PAGE-UP", timeout=STARTUP_S)
                wait_for(lambda: web_process_switch(app) == expected, 10,
                         f"the web process's {SWITCH} is {web_process_switch(app)!r}, not {expected!r}")


if __name__ == "__main__":
    unittest.main()
