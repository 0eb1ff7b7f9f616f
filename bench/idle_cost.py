#!/usr/bin/env python3
"""What the program costs while nothing happens: the CPU time of skarvel (and,
apart, of its web processes) over a quiet stretch with the gate passed, its
main window hidden (started with the game's switch), its overlays on screen
with nothing to draw, and no game running (as root it runs in a process
namespace of its own, so no other program's game is seen), against a process
that only sleeps, measured over the same stretch in the same run. Aim: at
most 0.5 % of one core for the program, its web process included; every
thread's share is listed, so each loop's is seen.

Not a test: it prints figures.

    SKARVEL_BIN=build/skarvel MAKER_SERVICE=... MAKER_STATE=... MAKER_PORT=... \\
    python3 bench/idle_cost.py [seconds]
"""

import subprocess
import sys
import time
from pathlib import Path

from process_figures import isolate, maker_service, stat_fields
from harness import Desktop  # noqa: E402 (after the path is set)
from harness.desktop import wait_for  # noqa: E402
from harness.maker_service import Unavailable  # noqa: E402

WEB_PROCESS = "WebKitWebProces"  # comm is cut to 15 characters
POLICY = {"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784",
          "jogo_testadas": ["0.21.784"], "rev": 1, "intervalo_arquivo_s": 60}


def run_ns(pid):
    """Nanoseconds on a CPU of each thread of the process, by thread name
    (from schedstat, finer than the clock ticks of stat)."""
    out = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            ns = int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        out[(task.name, name)] = ns
    return out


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


def total(samples):
    return sum(sum(s.values()) for s in samples)


def percent(ns, seconds):
    return 100.0 * ns / 1e9 / seconds


# An 8 ms sleep loop, as the heading's output ticked all the time before.
TICKER = "import time\nwhile True:\n    time.sleep(0.008)\n"


def start_idle(desk):
    """The program with the gate passed and no window (the game's switch), no
    game running, once its start-up's one-shot work has settled."""
    app = desk.start_app("--com-jogo")
    wait_for(lambda: "liberado na abertura" in desk.log_text(), 60, "the gate did not pass:\n" + desk.log_text())
    time.sleep(5)
    return app


def main():
    isolate()
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    try:
        service = maker_service(POLICY, patience=0)
    except Unavailable as why:
        print(f"idle cost: skipped ({why})")
        return 0
    with service, Desktop() as desk:
        app = start_idle(desk)
        sleeper = subprocess.Popen(["sleep", str(int(seconds) + 30)])
        ticker = subprocess.Popen([sys.executable, "-c", TICKER])
        webs = web_processes(app.proc.pid)
        watched = [app.proc.pid, *webs, sleeper.pid, ticker.pid]
        before = [run_ns(p) for p in watched]
        started = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - started
        after = [run_ns(p) for p in watched]
        for proc in (sleeper, ticker):
            proc.kill()
            proc.wait()
        spent = [{k: a[k] - b.get(k, 0) for k in a} for b, a in zip(before, after)]
        program = percent(sum(spent[0].values()), elapsed)
        web = percent(total(spent[1:1 + len(webs)]), elapsed)
        sleeping = percent(sum(spent[-2].values()), elapsed)
        ticking = percent(sum(spent[-1].values()), elapsed)
        heading = percent(sum(v for (tid, name), v in spent[0].items() if name == "giro-saida"), elapsed)
        print(f"idle cost over {elapsed:.0f} s with the gate passed, no game, the main window hidden "
              "and the overlays with nothing to draw; % of one core:")
        print(f"  skarvel, all its threads            {program:7.3f} %")
        print(f"    of which the heading (giro-saida)  {heading:7.3f} %")
        print(f"  its {len(webs)} web process(es)               {web:7.3f} %")
        print(f"  together                            {program + web:7.3f} %   aim <= 0.5 %")
        print(f"  reference: a process that sleeps    {sleeping:7.3f} %")
        print(f"  reference: an 8 ms sleep loop       {ticking:7.3f} %")
        # Every thread that ran, busiest first; a thread given no name of its
        # own (it carries the program's) is told apart by its id.
        for label, threads in (("skarvel's threads", spent[0]),
                               ("the web process's threads", {k: v for s in spent[1:1 + len(webs)] for k, v in s.items()})):
            ran = sorted(((v, f"{name}#{tid}" if name in ("skarvel", WEB_PROCESS) else name)
                          for (tid, name), v in threads.items() if v > 0), reverse=True)
            print(f"  {label}: " + ", ".join(f"{name} {percent(v, elapsed):.3f} %" for v, name in ran))
    return 0


if __name__ == "__main__":
    sys.exit(main())
