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
    namespace looks stale), and the maker service's port is free. The folders
    of /tmp the run needs (a build folder, the sources, the maker's state)
    are carried into its own /tmp. Where the namespaces are refused it
    carries on among the machine's processes."""
    if os.environ.get(marker) == "inside":
        _private_tmp()
        return
    if os.environ.get(marker) or os.geteuid() != 0:
        return
    command = ["unshare", "--pid", "--fork", "--mount-proc", "--net"]
    try:
        works = subprocess.run([*command, "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        works = False
    if not works:
        print("note: no namespaces of our own here: measured among the machine's processes", flush=True)
        return
    os.environ[marker] = "inside"
    os.environ[_CARRIED] = os.pathsep.join(sorted(_tmp_folders_in_use()))
    sys.stdout.flush()
    os.execvp("unshare", [*command, sys.executable, *sys.argv])


_CARRIED = "SKARVEL_BENCH_CARRIED_TMP"


def _tmp_folders_in_use():
    """The entries of /tmp that a path this run was given lies in: the
    script's, the interpreter's, the working folder, and every absolute path
    in the environment (a build folder, the maker's state, TMPDIR)."""
    paths = [str(HERE), sys.executable, os.getcwd(), *sys.argv]
    for value in os.environ.values():
        paths.extend(value.split(os.pathsep))
    out = set()
    for path in paths:
        parts = Path(os.path.normpath(path)).parts if path.startswith("/") else ()
        if len(parts) > 2 and parts[1] == "tmp" and (Path("/tmp") / parts[2]).exists():
            out.add(parts[2])
    return out


def _mount(source, target, fstype=None, flags=0, data=None):
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p]
    encode = lambda text: text.encode() if text is not None else None  # noqa: E731
    if libc.mount(encode(source), encode(target), encode(fstype), flags, encode(data)) != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"mount {source} on {target}: {os.strerror(error)}")


def _private_tmp():
    """A /tmp of this namespace's own, with the folders the run needs bound
    in from the machine's (reached through a descriptor opened before the
    new /tmp hides them), and the loopback up."""
    ms_bind, ms_rec = 4096, 16384
    carried = [name for name in os.environ.pop(_CARRIED, "").split(os.pathsep) if name]
    old = os.open("/tmp", os.O_RDONLY | os.O_DIRECTORY)
    try:
        _mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777")
        for name in carried:
            source, target = f"/proc/self/fd/{old}/{name}", Path("/tmp") / name
            if os.path.isdir(source):
                target.mkdir()
            else:
                target.touch()
            _mount(source, str(target), None, ms_bind | ms_rec)
    finally:
        os.close(old)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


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


def software_gl(thread):
    """Whether a thread is the software GL's (Mesa's llvmpipe rasterisers and
    its shader-cache workers): under Xvfb the web engine composites on the
    CPU, work a player's GPU does."""
    return thread.startswith("llvmpipe") or ":disk$" in thread


def cpu_by_thread(pids):
    """CPU seconds of the processes by (process name, thread name), the main
    thread as "main" and the time of threads already ended as "(ended)"."""
    out = {}
    for pid in pids:
        name = comm(pid)
        total = cpu_seconds([pid])
        if name is None:
            continue
        living = 0.0
        for (tid, thread), seconds in per_thread(pid).items():
            key = (name, "main" if tid == pid else thread)
            out[key] = out.get(key, 0.0) + seconds
            living += seconds
        out[(name, "(ended)")] = out.get((name, "(ended)"), 0.0) + max(0.0, total - living)
    return out


def switches_by_thread(pids):
    """Times each thread was switched out (it waited or was preempted), by
    (process name, thread name) as cpu_by_thread keys them: a thread that
    sleeps between events counts about one per wake-up."""
    out = {}
    for pid in pids:
        name = comm(pid)
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            thread = comm(pid, tid)
            try:
                status = Path(f"/proc/{pid}/task/{tid}/status").read_text()
            except OSError:
                continue
            if name is None or thread is None:
                continue
            count = sum(int(line.split()[1]) for line in status.splitlines()
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            key = (name, "main" if int(tid) == pid else thread)
            out[key] = out.get(key, 0) + count
    return out


# Delivering events into the pages: the program's main thread (the script
# messages of a page, the readers' hand-overs, the calls into the pages) and
# the threads that carry the engine's IPC in the program and in the web
# process. The web process's main thread also runs the pages' script, style,
# layout and paint, so it is given beside the figure, not in it.
PROGRAM, WEB = "skarvel", "WebKitWebProces"  # process names as /proc cuts them (15 characters)


def ipc_thread(thread):
    return thread in ("ReceiveQueue", "IPC::Connection") or thread.startswith(("IPC", "WebKit IPC"))


def delivery_figures(cpu, wakes, seconds):
    """From per-thread CPU seconds and switches over `seconds`: (delivery %
    of a core, the program's main thread %, the IPC threads %, the web
    process's main thread %, wake-ups a second of the program's and of the
    web process's main thread)."""
    def pct(keys):
        return 100 * sum(cpu.get(k, 0.0) for k in keys) / seconds

    ipc = [k for k in cpu if k[0] in (PROGRAM, WEB) and ipc_thread(k[1])]
    main, web = pct([(PROGRAM, "main")]), pct([(WEB, "main")])
    return (main + pct(ipc), main, pct(ipc), web, wakes.get((PROGRAM, "main"), 0) / seconds,
            wakes.get((WEB, "main"), 0) / seconds)


def gl_split(before, after, seconds):
    """% of one core between two cpu_by_thread snapshots: (all, software
    GL, the rest)."""
    spent = {key: value - before.get(key, 0.0) for key, value in after.items()}
    everything = sum(spent.values())
    gl = sum(value for (_, thread), value in spent.items() if software_gl(thread))
    return tuple(100 * v / seconds for v in (everything, gl, everything - gl))


def cores_busy(cores):
    """(busy, all) clock ticks of those cores since boot, from /proc/stat: how
    loaded the cores a benchmark runs on were, since a saturated machine
    squeezes every figure."""
    busy = total = 0
    for line in Path("/proc/stat").read_text().splitlines():
        head, *values = line.split()
        if head.startswith("cpu") and head[3:].isdigit() and int(head[3:]) in cores:
            ticks = [int(v) for v in values[:8]]
            total += sum(ticks)
            busy += sum(ticks) - ticks[3] - ticks[4]  # less idle and iowait
    return busy, total


def pss_bytes(pid):
    """The process's proportional share of the memory it maps."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return 0
    found = re.search(r"^Pss:\s+(\d+) kB", text, re.M)
    return int(found.group(1)) * 1024 if found else 0


def pss_by_process(pids):
    """{process name: (how many, PSS bytes added up)}."""
    out = {}
    for pid in pids:
        name = comm(pid)
        if name is not None:
            count, total = out.get(name, (0, 0))
            out[name] = (count + 1, total + pss_bytes(pid))
    return out


def pss_by_mapping(pid):
    """PSS bytes by what is mapped (a file, or the kernel's name such as
    [heap]; anonymous memory as [anon]), largest first."""
    out, name = {}, None
    try:
        lines = Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return []
    for line in lines:
        head = line.split()
        if not head:
            continue
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            name = head[5] if len(head) > 5 else "[anon]"
            if name.startswith("/memfd:"):
                name = "/memfd:" + name.split(":", 1)[1].split(" ")[0]
        elif head[0] == "Pss:" and name is not None:
            out[name] = out.get(name, 0) + int(head[1]) * 1024
    return sorted(out.items(), key=lambda kv: -kv[1])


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
