"""What the benchmarks that run the real program share: namespaces of their
own, the processes started under one process, their CPU time (by process
and by thread) and memory from /proc, and the maker's local service.

Importing it puts the integration harness (tests/integration) on the path.
"""

import os
import re
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "integration"))
from harness.maker_service import MakerService, Unavailable  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


# --- namespaces ---

def isolate(marker="SKARVEL_BENCH_ISOLATED"):
    """Runs this script again inside process, mount and network namespaces of
    its own when it can (as root): a game some other program runs on this
    machine is not taken for the benchmark's, X servers pick their display
    from a /tmp of their own (a lock whose process lives in another process
    namespace looks stale), and the maker service's port is free. Where the
    namespaces are refused it carries on among the machine's processes."""
    if os.environ.get(marker) or os.geteuid() != 0:
        return
    os.environ[marker] = "1"
    inner = "mount -t tmpfs -o mode=1777 tmpfs /tmp && ip link set lo up && exec \"$0\" \"$@\""
    command = ["unshare", "--pid", "--fork", "--mount-proc", "--net", "sh", "-c", inner]
    try:
        works = subprocess.run([*command, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        works = False
    if not works:
        print("note: no namespaces of our own here: measured among the machine's processes", flush=True)
        return
    sys.stdout.flush()
    os.execvp("unshare", [*command, sys.executable, *sys.argv])


# --- /proc ---

def stat_fields(pid, tid=None):
    """The fields of /proc/PID/stat (or of one of its threads) after the
    name, which may hold blanks and parentheses; None once it is gone."""
    path = f"/proc/{pid}/task/{tid}/stat" if tid else f"/proc/{pid}/stat"
    try:
        text = Path(path).read_text()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()


def comm(pid, tid=None):
    path = f"/proc/{pid}/task/{tid}/comm" if tid else f"/proc/{pid}/comm"
    try:
        return Path(path).read_text().strip()
    except OSError:
        return None


def descendants(root_pid):
    """root_pid and every living process started under it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = stat_fields(entry)
        if fields and fields[0] != "Z":
            children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def cpu_seconds(pids):
    """User and system time of the processes, their ended threads included."""
    total = 0
    for pid in pids:
        fields = stat_fields(pid)
        if fields:
            total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / TICK


def per_process(pids):
    """CPU seconds by process name (processes of one name added up)."""
    out = {}
    for pid in pids:
        name = comm(pid)
        if name is not None:
            out[name] = out.get(name, 0) + cpu_seconds([pid])
    return out


def per_thread(pid):
    """CPU seconds of each living thread of the process: {(tid, name): seconds}."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        fields, name = stat_fields(pid, tid), comm(pid, tid)
        if fields and name is not None:
            out[(int(tid), name)] = (int(fields[11]) + int(fields[12])) / TICK
    return out


def pss_bytes(pid):
    """The process's proportional share of the memory it maps."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return 0
    found = re.search(r"^Pss:\s+(\d+) kB", text, re.M)
    return int(found.group(1)) * 1024 if found else 0


# --- the maker's local service ---

def maker_service(policy, wrap=(), patience=300):
    """The maker's service, waiting a while for its port when another run holds it."""
    deadline = time.monotonic() + patience
    while True:
        try:
            return MakerService(policy, wrap=wrap)
        except Unavailable:
            if time.monotonic() > deadline:
                raise
            time.sleep(2)
