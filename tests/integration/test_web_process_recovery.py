"""After the web process crashes, every window's page comes back, still all in
one web process as at start, and events reach the pages again."""

import os
import signal
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S
from harness.desktop import wait_for

WEB_PROCESS = "WebKitWebProces"  # the name as /proc cuts it

# Every window but the gate answers the gate's ping.
PEER = """<!doctype html><meta charset="utf-8"><title>peer</title>
<script>
window.skarvel.listen('ping', () => window.skarvel.emit('pong', location.pathname));
</script>"""

PEERS = ["renderer/index.html", "overlay/minimap.html", "overlay/coords.html", "overlay/stats.html",
         "overlay/tabbtn.html"]

# The gate pings until every other page has answered, on each load.
GATE = """<!doctype html><meta charset="utf-8"><title>gate</title>
<script>
const seen = new Set();
let done = false;
window.skarvel.listen('pong', (who) => {
  seen.add(who);
  if (!done && seen.size === %d) {
    done = true;
    console.log('ALL-ANSWER');
  }
}).ready.then(async () => {
  while (!done) {
    window.skarvel.emit('ping', null);
    await new Promise((ok) => setTimeout(ok, 300));
  }
});
</script>""" % len(PEERS)


def web_processes(parent):
    """Live web processes whose parent is `parent`."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, ppid = stat[stat.rindex(")") + 2:].split()[:2]
        if int(ppid) == parent and name == WEB_PROCESS and state != "Z":
            found.append(int(entry.name))
    return found


class WebProcessRecovery(unittest.TestCase):
    def test_pages_come_back_in_one_web_process(self):
        pages = {path: PEER for path in PEERS}
        pages["abertura/index.html"] = GATE
        with Desktop() as desk:
            app = desk.start_app(resources=pages)
            app.wait_line("ALL-ANSWER", timeout=STARTUP_S)
            [web] = web_processes(app.proc.pid)

            os.kill(web, signal.SIGKILL)
            wait_for(lambda: sum("ALL-ANSWER" in line for line in list(app.lines)) >= 2, 60,
                     "the pages did not all come back")
            wait_for(lambda: len(web_processes(app.proc.pid)) == 1 and web not in web_processes(app.proc.pid),
                     15, f"pages in {len(web_processes(app.proc.pid))} web processes after recovery")
            self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
