#!/usr/bin/env python3
"""What the program costs while nothing happens: the CPU time of skarvel (and,
apart, of its web processes) over a quiet stretch with the gate passed, its
windows hidden (started with the game's switch, so no window opens) and no
game running, against a process that only sleeps, measured over the same
stretch in the same run. Aim: at most 0.2 % of one core for the program.

Not a test: it prints figures.

    SKARVEL_BIN=build/skarvel MAKER_SERVICE=... MAKER_STATE=... MAKER_PORT=... \\
    PYTHONPATH=tests/integration python3 bench/idle_cost.py [seconds]
"""

import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "integration"))
from harness import Desktop  # noqa: E402
from harness.desktop import wait_for  # noqa: E402
from harness.maker_service import MakerService, Unavailable  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
WEB_PROCESS = "WebKitWebProces"  # comm is cut to 15 characters
POLICY = {"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784",
          "jogo_testadas": ["0.21.784"], "rev": 1, "intervalo_arquivo_s": 60}


def stat_fields(pid):
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()


def cpu_ticks(pid):
    """User and system time of the process itself, all its threads included."""
    fields = stat_fields(pid)
    return int(fields[11]) + int(fields[12]) if fields else 0


def web_processes(pid):
    out = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            comm = (entry / "comm").read_text().strip()
        except OSError:
            continue
        fields = stat_fields(entry.name)
        if comm == WEB_PROCESS and fields and int(fields[1]) == pid:
            out.append(int(entry.name))
    return out


def percent(ticks, seconds):
    return 100.0 * ticks / TICK / seconds


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    try:
        service = MakerService(POLICY)
    except Unavailable as why:
        print(f"idle cost: skipped ({why})")
        return 0
    with service, Desktop() as desk:
        app = desk.start_app("--com-jogo")
        wait_for(lambda: "liberado na abertura" in desk.log_text(), 60, "the gate did not pass:\n" + desk.log_text())
        time.sleep(5)  # the start-up's one-shot work settles
        sleeper = subprocess.Popen(["sleep", str(int(seconds) + 30)])
        webs = web_processes(app.proc.pid)
        before = (cpu_ticks(app.proc.pid), sum(cpu_ticks(p) for p in webs), cpu_ticks(sleeper.pid))
        started = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - started
        after = (cpu_ticks(app.proc.pid), sum(cpu_ticks(p) for p in webs), cpu_ticks(sleeper.pid))
        sleeper.kill()
        sleeper.wait()
        program, web, reference = (percent(b - a, elapsed) for a, b in zip(before, after))
        print(f"idle cost over {elapsed:.0f} s, in % of one core (clock ticks of 1/{TICK} s):")
        print(f"  skarvel (all its threads)       {program:6.3f} %   aim <= 0.2 %")
        print(f"  its {len(webs)} web process(es)          {web:6.3f} %")
        print(f"  reference: a process that sleeps {reference:6.3f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
