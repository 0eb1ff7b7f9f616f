"""A stand-in for the desktop's tray watcher on a test desktop's session bus."""

import os
import queue
import subprocess
import threading
import time
from pathlib import Path


class TrayWatcher:
    """The tray_watcher helper (tests/integration/tray), a stand-in for the
    desktop's tray watcher: owns the watcher name while told to, reports the
    items that register, and says whether a tray host shows them."""

    def __init__(self, env):
        program = Path(os.environ["SKARVEL_BUILD_DIR"]) / "tests/integration/tray/tray_watcher"
        self.proc = subprocess.Popen([str(program)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")

    def _read(self):
        for line in self.proc.stdout:
            self.events.put(line.rstrip("\n"))

    def expect(self, prefix, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"tray watcher: no {prefix!r} line") from None
            if line.startswith(prefix):
                return line.split()[1:]

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def own(self):
        self.send("own")
        self.expect("owned")

    def unown(self):
        self.send("unown")
        self.expect("unowned")

    def host(self, on):
        """A tray host appears (on) or goes (off), as a panel does."""
        self.send("host on" if on else "host off")
        self.expect("host on" if on else "host off")

    def items(self):
        """The items the watcher holds: a bus name, or a unique name followed
        by the item's object path."""
        self.send("items")
        return self.expect("items")

    def close(self):
        if self.proc.poll() is None:
            self.send("quit")
            self.proc.wait(5)
