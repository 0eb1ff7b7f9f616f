#!/usr/bin/env python3
"""Figures of the network source, end to end (a benchmark, not a test; as root):

  latency  from a game-named sender's send to "coord-update" arriving on a page,
           median and 99th percentile over 1000 packets, beside a plain loopback
           UDP send -> receive in the same namespace and run as the floor;
  cpu      CPU of skarvel plus zor-helper while the game sends 60 packets/s for
           60 s, beside the same skarvel idle for 60 s just before.

    python3 bench/positions_traffic.py [build-folder]

Everything runs inside a network namespace the script makes; the sender sends
only to the namespace's peer address.
"""

import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build").resolve()
sys.path.insert(0, str(ROOT / "tests" / "integration"))
os.environ.setdefault("SKARVEL_BIN", str(BUILD / "skarvel"))

from harness import Desktop, NetNamespace, wait_for  # noqa: E402

GAME_PACKETS = Path(ROOT / "tests" / "integration" / "harness" / "game_packets.py").read_text()

PAGE = '<!doctype html><meta charset=utf-8><title>main</title><script src="probe.js"></script>'
PROBE = """
const api = window.skarvel;
let heard = 0;
(async () => {
  // Each arrival is logged for the latency runs (1800 at most); the CPU run
  // that follows meets a page that only listens, as a drawing page would.
  await api.listen('coord-update', (p) => {
    const t = performance.timeOrigin + performance.now();
    if (++heard <= 1800) console.log('LAT ' + JSON.stringify([p.x, t, Date.now()]));
  }).ready;
  console.log('READY');
})();
"""

# The sender: a Python started under the game's name (comm "TheIsleClient-W").
SENDER = GAME_PACKETS + r"""
import json, socket, sys, time
peer = sys.argv[1]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 0))
r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
r.bind(("127.0.0.1", 0))
born = time.time()
seq = 0
# One command a line: "<game|floor> <count> <rate>"; one JSON line back.
for line in sys.stdin:
    mode, count, rate = line.split()
    count, rate = int(count), float(rate)
    target = r.getsockname() if mode == "floor" else (peer, 9)
    start = time.time()
    sent, got, seqs = [], [], []
    for i in range(count):
        due = start + i / rate
        while time.time() < due:
            time.sleep(max(0.0, min(due - time.time(), 0.002)))
        now = time.time()
        # The game clock runs with the wall clock, so the phase stays put.
        s.sendto(position_payload(10.0 + (now - born), float(seq % 100000), 3000.5, 50.0), target)
        sent.append(now * 1000.0)
        seqs.append(seq % 100000)
        seq += 1
        if mode == "floor":
            r.recv(2048)
            got.append(time.time() * 1000.0)
    print(json.dumps({"sent": sent, "got": got, "seq": seqs}), flush=True)
"""


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(q / 100.0 * (len(ordered) - 1))))]


def cpu_ticks(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def thread_ticks(pid, tid):
    fields = Path(f"/proc/{pid}/task/{tid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def pids_named(name):
    out = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if (entry / "comm").read_text().strip() == name:
                    out.append(int(entry.name))
            except OSError:
                pass
    return out


def children(pid):
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry.name))
            except (OSError, ValueError):
                pass
    return found


def main():
    hz = os.sysconf("SC_CLK_TCK")
    work = Path(tempfile.mkdtemp(prefix="positions-bench-"))
    os.chmod(work, 0o755)
    (work / "sender.py").write_text(SENDER)
    game = work / "TheIsleClient-Win64-Shipping"
    game.symlink_to("/usr/bin/python3")
    with NetNamespace() as ns, Desktop() as desk:
        bus = subprocess.Popen([*ns.wrap, "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=desk.env)
        address = bus.stdout.readline().decode().strip()
        try:
            pages = {"renderer/index.html": PAGE, "renderer/probe.js": PROBE,
                     "abertura/index.html": "<!doctype html><title>gate</title>"}
            app = desk.start_app("--com-jogo", resources=pages, wrap=ns.wrap,
                                 env={"DBUS_SESSION_BUS_ADDRESS": address})
            app.wait_line("READY", timeout=30)

            sender = subprocess.Popen([*ns.wrap, "setpriv", "--bounding-set=-all", str(game), str(work / "sender.py"),
                                       ns.peer_address], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

            def send(count, rate, mode="game"):
                sender.stdin.write(f"{mode} {count} {rate}\n".encode())
                sender.stdin.flush()
                return json.loads(sender.stdout.readline())

            # The helper adopts the game's ports within 3 s of its start; a
            # first burst makes the helper see it and the tracker lock.
            warm = send(700, 100)
            wait_for(lambda: any("LAT " in line for line in app.lines), 30, "no coord-update at all")

            # Latency: 1000 packets at 100 per second.
            before = len(app.lines)
            run = send(1100, 100)
            wait_for(lambda: sum("LAT " in l for l in app.lines[before:]) >= 1050, 30, "coord-updates missing")
            time.sleep(1)
            arrived = {}
            for line in app.lines[before:]:
                m = re.search(r"LAT (\[.*\])$", line)
                if m:
                    seq, t, ms = json.loads(m.group(1))
                    arrived.setdefault(int(round(seq)), (t, ms))
            pairs = list(zip(run["seq"], run["sent"]))[100:]
            latencies = [arrived[q][0] - t for q, t in pairs if q in arrived]
            # Date.now() is the wall clock cut to whole milliseconds: the true
            # latency lies between that difference and one millisecond more.
            coarse = [arrived[q][1] - t for q, t in pairs if q in arrived]
            print(f"latency by Date.now() (whole ms, so true = value .. value + 1 ms): "
                  f"median {statistics.median(coarse):.3f} ms, p99 {percentile(coarse, 99):.3f} ms", flush=True)
            floor = send(1000, 100, "floor")
            floor_lat = [g - s for s, g in zip(floor["sent"], floor["got"])]

            if os.environ.get("LATENCY_ONLY"):
                print(f"latency send -> page (performance clock): median {statistics.median(latencies):.3f} ms")
                return
            # CPU: skarvel idle for 60 s, then with 60 packets/s for 60 s.
            skarvel = app.proc.pid
            helper = [p for p in pids_named("zor-helper")]
            web = [p for p in children(skarvel) if p not in helper]

            def sample():
                return (cpu_ticks(skarvel), sum(cpu_ticks(p) for p in helper), sum(cpu_ticks(p) for p in web),
                        thread_ticks(skarvel, skarvel))

            a = sample(); t0 = time.monotonic()
            time.sleep(60)
            b = sample(); t1 = time.monotonic()
            send(3600, 60)
            c = sample(); t2 = time.monotonic()

            def pct(x, y, seconds):
                return 100.0 * (y - x) / hz / seconds

            print(f"latency send -> page coord-update, {len(latencies)} of 1000 arrived: "
                  f"median {statistics.median(latencies):.3f} ms, p99 {percentile(latencies, 99):.3f} ms")
            print(f"floor (plain loopback UDP send -> receive, same run): "
                  f"median {statistics.median(floor_lat):.3f} ms, p99 {percentile(floor_lat, 99):.3f} ms")
            print(f"cpu idle 60 s:    skarvel {pct(a[0], b[0], t1 - t0):.2f} %, helper {pct(a[1], b[1], t1 - t0):.2f} %, "
                  f"web processes {pct(a[2], b[2], t1 - t0):.2f} %  (of one core)")
            print(f"cpu 60 pkt/s 60 s: skarvel {pct(b[0], c[0], t2 - t1):.2f} %, helper {pct(b[1], c[1], t2 - t1):.2f} %, "
                  f"web processes {pct(b[2], c[2], t2 - t1):.2f} %  (of one core)")
            print(f"  of which skarvel's main thread (the shell delivering events to pages): idle "
                  f"{pct(a[3], b[3], t1 - t0):.2f} %, traffic {pct(b[3], c[3], t2 - t1):.2f} %")

            sender.stdin.close()
            sender.wait(timeout=10)
            print(f"(warm-up sent {len(warm['sent'])} packets; helper pids {helper}; web processes {web})")
        finally:
            bus.terminate()
            bus.wait(timeout=10)


if __name__ == "__main__":
    main()
