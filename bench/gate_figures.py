#!/usr/bin/env python3
"""Figures of the gate, measured on a throw-away desktop (software rendering):

1. What the gate window costs while it waits for an answer: CPU of the
   program and its web processes over a window of seconds, with the gate
   window shown and waiting, against the same program with that window
   minimised (the reference, in the same run).
2. Start to a passed gate and the main window shown, with the maker's
   service on loopback: median of 5 warm starts (after one cold start), and
   start to the gate window shown as the reference.

    SKARVEL_BUILD_DIR=build python3 bench/gate_figures.py
"""

import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "integration"))
BUILD = Path(os.environ.get("SKARVEL_BUILD_DIR", ROOT / "build")).resolve()
os.environ.setdefault("SKARVEL_BIN", str(BUILD / "skarvel"))

from harness import Desktop  # noqa: E402
from harness.desktop import wait_for  # noqa: E402
from harness.maker_service import MakerService  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cache_value(name):
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + "="):
            return line.split("=", 1)[1]
    raise SystemExit(f"{name} not in the build's cache")


def tree_cpu_seconds(pid):
    """User + system CPU of a process and all its descendants."""
    parents, cpu = {}, {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(entry.name)] = int(fields[1])
        cpu[int(entry.name)] = (int(fields[11]) + int(fields[12])) / TICKS
    total, todo = 0.0, [pid]
    while todo:
        p = todo.pop()
        total += cpu.get(p, 0.0)
        todo.extend(c for c, parent in parents.items() if parent == p)
    return total


def cpu_percent(pid, seconds):
    before, start = tree_cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (tree_cpu_seconds(pid) - before) / (time.monotonic() - start)


def gate_windows(desk):
    return [w for w in desk.windows("^Skarvel$", visible=True) if desk.geometry(w)[2:] == (360, 440)]


def waiting_cost(seconds=20):
    # No service on this port: the gate fails, waits and shows its countdown.
    with Desktop() as desk:
        app = desk.start_app()
        wait_for(lambda: gate_windows(desk), 30, "no gate window")
        time.sleep(3)
        shown = cpu_percent(app.proc.pid, seconds)
        desk.xdotool("windowminimize", "--sync", str(gate_windows(desk)[0]))
        time.sleep(2)
        hidden = cpu_percent(app.proc.pid, seconds)
    return shown, hidden


def start_times(runs=5):
    policy = {"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784", "jogo_testadas": ["0.21.784"],
              "rev": 1}
    os.environ["MAKER_SERVICE"] = str(BUILD / "tools" / "maker-service")
    os.environ["MAKER_STATE"] = cache_value("SKARVEL_MAKER_STATE:PATH")
    os.environ["MAKER_PORT"] = cache_value("SKARVEL_MAKER_PORT:STRING")
    to_gate, to_main = [], []
    with MakerService(policy), Desktop() as desk:
        for run in range(runs + 1):
            start = time.monotonic()
            app = desk.start_app()
            wait_for(lambda: gate_windows(desk), 30, "no gate window", interval=0.01)
            gate_at = time.monotonic() - start
            wait_for(lambda: [w for w in desk.windows("^Skarvel$", visible=True) if desk.geometry(w)[2:] == (1180, 760)],
                     30, "no main window", interval=0.01)
            main_at = time.monotonic() - start
            app.stop()
            desk.apps.remove(app)
            if run > 0:  # the first start is the cold one
                to_gate.append(gate_at)
                to_main.append(main_at)
    return statistics.median(to_gate), statistics.median(to_main)


if __name__ == "__main__":
    if "--start-only" not in sys.argv:
        shown, hidden = waiting_cost()
        print(f"gate window waiting: {shown:.1f} % of one core shown, {hidden:.1f} % minimised (reference)")
    if "--wait-only" not in sys.argv:
        gate, main = start_times()
        print(f"start to gate window shown (reference): median {gate * 1000:.0f} ms of 5 warm starts")
        print(f"start to passed gate and main window shown: median {main * 1000:.0f} ms of 5 warm starts")
