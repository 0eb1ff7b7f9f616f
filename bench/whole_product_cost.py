#!/usr/bin/env python3
"""What the whole product costs while a player plays, against what it costs
idle and against the minimal-page overlay reference, all in the same run.

The whole product: the launcher (zor-start) starts Skarvel with the fake game
as at a log-in; every reader is on. The game sends its traffic at 60 positions
a second (a dinosaur walking a slow circle), read through the capture helper;
it shows its HUD (the status bars) with the pointer hidden while the mouse
sways the view left and right (mouse-look, 500 motions a second, with a
calibration learned earlier; the traffic's heading follows the sway), and
its TempData file is written again every 15 s. Twice in the run the player opens
the map screen, reads it a few seconds (the text recognition runs), clicks
the button, looks at the panel, and goes back to the game. The main window
is put away, as a player does once the gate passed. The CPU time of all our
processes (zor-start, skarvel, zor-helper, the web processes) is read from
/proc at each change of screen: the stretches on the HUD are the steady
figure, the map-screen stretches (and 3 s after them) are the text
recognition's bursts, reported on their own. A counter in the minimap's page
says how many positions and headings really reached it on the HUD (the
program sends a page that falls behind fewer), and the busy share of the
cores the run may use tells a saturated machine.

Against it, in the same run and for as long:
  (a) idle: the program with the gate passed, no window and no game
      (bench/idle_cost.py's program);
  (b) reference: bench/overlays_cost.py's minimal overlay pages, driven by
      the main page at the same rates (coordinates 60/s, the heading every
      8 ms, the statistics every 2 s);
  (c) our overlay pages driven the same way (bench/overlays_cost.py's
      "ours"), which splits the difference to (b) into what our pages cost
      and what the readers cost.
Aim: the whole product's steady figure at most 1 point of a core above (b).

Then, with every window open (the main window, the overlays, the button and
the map panel), the proportional memory (PSS) of all our processes. Aim:
at most (b)'s PSS + 60 MiB. PSS splits shared library pages among the
processes that map them: for a figure, run nothing else beside it.

Under Xvfb the web engine composites with software GL (Mesa's llvmpipe), work
that a player's GPU does; every figure is given whole and split into the
software GL's threads and the rest (script, style, layout, paint, IPC, our
threads), on which the aims are set. Without a graphics device the program
has the engine paint the pages and draw their canvases with the processor,
so the painting is in the rest; WEBKIT_SKIA_ENABLE_CPU_RENDERING=0 in the
environment measures painting through GL instead, as where a GPU paints.
The four runs (the whole product, (a), (b), (c)) follow one another in
each round, three rounds by default, and the summary gives each figure's
median over the rounds with its range, so one busy minute of a shared
machine does not make a figure.

Not a test: it prints figures. As root it runs in namespaces of its own (the
capture needs a network namespace, so it needs root); the build may be in
any folder, /tmp too.

    SKARVEL_BIN=build/skarvel FAKE_GAME=build/tests/fixtures/TheIsleClient-Win64-Shipping \\
    SKARVEL_BUILD_DIR=build \\
    MAKER_SERVICE=... MAKER_STATE=... MAKER_PORT=... \\
    python3 bench/whole_product_cost.py [seconds, default 120] [rounds, default 3]
"""

import ctypes
import json
import math
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

from process_figures import (WEB, comm, cores_busy, cpu_by_thread, cpu_seconds, delivery_figures, descendants, gl_split,
                             isolate, maker_service, per_process, per_thread, pss_by_mapping, pss_by_process, pss_bytes,
                             software_gl, switches_by_thread)
from harness import Desktop, NetNamespace, game_scene, make_steam_tree, start_fake_game, wait_for  # noqa: E402
from harness.desktop import IDENTIFIER  # noqa: E402
from harness.fake_game import close_window_tool  # noqa: E402
from harness.game_packets import position_payload  # noqa: E402
from harness.maker_service import Unavailable  # noqa: E402
from test_game_files import temp_data  # noqa: E402
from test_positions_from_game_traffic import SessionBusInside  # noqa: E402
from test_whole_product import launcher_beside_a_tap  # noqa: E402
import idle_cost  # noqa: E402
import overlays_cost  # noqa: E402

RENDERER = Path(__file__).resolve().parents[1] / "renderer"
POLICY = overlays_cost.POLICY
COORD_HZ, GIRO_MS = 60, 8                 # the reference's rates, matched by the game's
PACKET_MS = 16                            # ~60 positions a second
X, Y, ALT = -2000.25, 3000.5, 50.0        # where the dinosaur walks
HUD = (60, 40, 80)                        # stamina, hunger, thirst on the status bars
MOUSE = (1, 400, 500)                     # counts a motion, motions a sway, motions a second
GAIN = 0.05                               # degrees a count, the calibration below
FILE_EVERY = 15.0
MAP_READ, MAP_PANEL, MAP_TAIL = 4.0, 4.0, 3.0
MAIN_SIZE = (1180, 760)
MIB = 1024 * 1024
CORES = os.sched_getaffinity(0)


def bench_env():
    build = Path(os.environ.get("SKARVEL_BUILD_DIR") or Path(os.environ["SKARVEL_BIN"]).parent)
    os.environ.setdefault("SKARVEL_BUILD_DIR", str(build))
    os.environ.setdefault("FAKE_GAME", str(build / "tests" / "fixtures" / "TheIsleClient-Win64-Shipping"))


# --- the game's side ---

def sway_degrees(t):
    """How far the mouse has turned the view t s into a look: right, left,
    right... (a triangle of MOUSE's sways, at the calibration's gain)."""
    dx, count, hz = MOUSE
    i = int(t * hz)
    sway, into = divmod(i, count)
    counts = into if sway % 2 == 0 else count - into
    return GAIN * dx * counts


def walking_stream(started, seconds):
    """The game's traffic from `started` s into the session for `seconds`: a
    dinosaur walking a circle of 40 m around (X, Y) at about 5 m/s, facing
    where it walks turned by the mouse's sway, one payload every PACKET_MS;
    its game clock (10 s at the session's start) stays within the payload's
    range."""
    out = []
    for i in range(int(seconds * 1000 / PACKET_MS)):
        t = started + i * PACKET_MS / 1000
        angle = t / 8
        facing = (math.degrees(angle) + 90 + sway_degrees(i * PACKET_MS / 1000)) % 360
        out.append(position_payload(10.0 + t % 230, X + 40 * math.cos(angle), Y + 40 * math.sin(angle), ALT,
                                    yaw_raw=int(facing / 360 * 65536) & 0xFFFF))
    return out


class Player:
    """The player looking around while walking: the mouse sways the view right
    and left (relative motion through XTest, on a schedule of its own so it
    never drifts), and the game's traffic says the same heading, both
    starting together at each look. Between looks (the map screen) the mouse
    rests and the pointer is free for clicks."""

    def __init__(self, desk, game, to, port):
        self.game, self.to, self.port = game, to, port
        xlib, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeRelativeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xlib, self.xtst = xlib, xtst
        self.display = xlib.XOpenDisplay(desk.env["DISPLAY"].encode())
        if not self.display:
            raise RuntimeError("no X connection for the mouse")
        self.session = time.monotonic()
        self.stream, self.look, self.ended = None, None, threading.Event()

    def start_look(self, seconds):
        """Traffic and mouse from now on, for at most `seconds`."""
        if self.stream:
            self.game.udp_stop(self.stream)
        started = time.monotonic()
        self.stream = self.game.udp_send(self.to, walking_stream(started - self.session, seconds + 5), count=0,
                                         interval_ms=PACKET_MS, from_port=self.port)
        self.ended.clear()
        self.look = threading.Thread(target=self._sway, args=(time.monotonic(),), daemon=True)
        self.look.start()

    def _sway(self, started):
        dx, count, hz = MOUSE
        i = 0
        while not self.ended.is_set():
            due = started + i / hz
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            self.xtst.XTestFakeRelativeMotionEvent(self.display, dx if (i // count) % 2 == 0 else -dx, 0, 0)
            self.xlib.XFlush(self.display)
            i += 1

    def rest(self):
        """The mouse stops (the traffic goes on: the heading ignores it with
        the pointer shown)."""
        self.ended.set()
        if self.look:
            self.look.join(timeout=5)

    def stop(self):
        self.rest()
        if self.stream:
            self.game.udp_stop(self.stream)
        self.xlib.XCloseDisplay(self.display)


# --- figures ---

def snapshot(root):
    """CPU seconds of every process under root, and of each of its threads."""
    out = {}
    for pid in descendants(root):
        name = comm(pid)
        if name is not None:
            out[pid] = (name, cpu_seconds([pid]), per_thread(pid))
    return time.monotonic(), out, cores_busy(CORES), time.time(), switches_by_thread(out)


class Tally:
    """CPU time added up over some of the stretches between snapshots."""

    def __init__(self):
        self.seconds, self.total, self.process, self.thread = 0.0, 0.0, {}, {}
        self.busy = [0, 0]
        self.switches = {}

    def add(self, before, after):
        (t0, was, busy0, _, switched0), (t1, now, busy1, _, switched1) = before, after
        self.seconds += t1 - t0
        for key, value in switched1.items():
            self.switches[key] = self.switches.get(key, 0) + value - switched0.get(key, 0)
        self.busy = [self.busy[0] + busy1[0] - busy0[0], self.busy[1] + busy1[1] - busy0[1]]
        for pid, (name, cpu, threads) in now.items():
            spent = cpu - was[pid][1] if pid in was else cpu
            self.total += spent
            self.process[name] = self.process.get(name, 0) + spent
            old = was[pid][2] if pid in was else {}
            for key, value in threads.items():
                # Threads that were given no name carry the process's; the
                # main thread is told apart from them.
                thread = (name, "main" if key[0] == pid else key[1])
                self.thread[thread] = self.thread.get(thread, 0) + value - old.get(key, 0)

    def cores_busy(self):
        return 100 * self.busy[0] / self.busy[1] if self.busy[1] else float("nan")

    def gl(self):
        """(all, software GL, the rest) in % of one core."""
        gl = self.percent(sum(v for (_, thread), v in self.thread.items() if software_gl(thread)))
        return self.percent(), gl, self.percent() - gl

    def percent(self, value=None):
        return 100 * (self.total if value is None else value) / self.seconds if self.seconds else float("nan")


# The engine's and the toolkit's own threads in our program; every other
# thread of it but the main one is a reader or a watch of ours.
TOOLKIT_THREADS = {"ReceiveQueue", "gmain", "gdbus", "pool-spawner", "VBlankMonitor", "dconf worker",
                   "HeapHelper", "JITWorker", "WebCore: Scroll"}


def readers_share(tally):
    """% of a core of the readers and watches: the program's own threads
    but its main one, the capture helper and the launcher."""
    return tally.percent(sum(value for (process, thread), value in tally.thread.items()
                             if (process == "skarvel" and thread != "main" and thread not in TOOLKIT_THREADS
                                 and not thread.startswith("pool-"))
                             or process in ("zor-helper", "zor-start")))


def split_line(split):
    return ", ".join(f"{name} {value:.2f}" for name, value in sorted(split.items(), key=lambda kv: -kv[1]))


# --- the whole product ---

# Counts what reaches the minimap, the page that hears both the positions
# and the heading, and says the totals once a second on the page console.
COUNTER = """<script type="module">
const api = window.skarvel;
let coords = 0, headings = 0, turning = 0;
api.listen('coord-update:minimap', () => { coords += 1; });
api.listen('giro-yaw:minimap', (p) => { headings += 1; if (p && p.m) turning += 1; });
setInterval(() => console.log(`HEARD-TOTALS ${Date.now()} ${coords} ${headings} ${turning}`), 1000);
</script></body>"""


def real_pages(root):
    """The program's own pages, served from a folder as the tests serve them,
    the minimap's with the counter."""
    root.mkdir()
    for child in RENDERER.iterdir():
        if child.name != "minimap":
            (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(".")
    (root / "minimap").mkdir()
    for item in (RENDERER / "minimap").iterdir():
        if item.name != "index.html":
            (root / "minimap" / item.name).symlink_to(item)
    page = (RENDERER / "minimap" / "index.html").read_text()
    (root / "minimap" / "index.html").write_text(page.replace("</body>", COUNTER))
    return root


def heard_rates(output, stretches):
    """Positions, headings and turning headings a second that reached the
    minimap over the stretches ((start, end) on the wall clock)."""
    totals = []
    for line in output.read_text(errors="replace").splitlines() if output.exists() else []:
        if "HEARD-TOTALS " in line:
            ms, *counts = line.split("HEARD-TOTALS ", 1)[1].split()[:4]
            totals.append((int(ms) / 1000, [int(c) for c in counts]))
    if not totals:
        return None

    def at(when):
        return min(totals, key=lambda sample: abs(sample[0] - when))

    spent, heard = 0.0, [0, 0, 0]
    for start, end in stretches:
        (t0, c0), (t1, c1) = at(start), at(end)
        spent += t1 - t0
        heard = [h + b - a for h, a, b in zip(heard, c0, c1)]
    return [h / spent for h in heard] if spent > 0 else None


def map_screen(desk, game, scene, hud, read_for, panel_for):
    """The map screen: the button over its tab bar, the player reading the map
    for `read_for` s, the click, the panel for `panel_for` s; then, unless
    `hud` is None, back to the game (which closes the panel)."""
    game.show_picture(scene)
    game.pointer(hidden=False)
    button = desk.wait_window("^tabbtn$", visible=True, timeout=30)
    time.sleep(read_for)
    before = set(desk.windows("^Skarvel$", visible=True))
    bx, by, bw, bh = desk.geometry(button)
    desk.click(bx + bw // 2, by + bh // 2)
    wait_for(lambda: set(desk.windows("^Skarvel$", visible=True)) - before, 20, "the map panel did not show")
    time.sleep(panel_for)
    if hud is not None:
        game.show_picture(hud)
        game.pointer(hidden=True)
        game.focus()
        desk.xdotool("mousemove", "960", "540")


def whole_product(seconds):
    """Steady and map-screen tallies of all our processes, and their PSS
    with every window open."""
    with NetNamespace() as ns, Desktop() as desk, SessionBusInside(ns, desk.env) as bus, \
            maker_service(POLICY, wrap=ns.wrap):
        tree = make_steam_tree(desk.env["HOME"])
        settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
        settings.mkdir(parents=True)
        (settings / "settings.json").write_text(json.dumps({"autoGame": True, "lang": "en"}))
        # A heading calibration learned in an earlier session, standing and
        # walking, so the mouse turns the heading while the dinosaur walks.
        data = Path(desk.env["XDG_DATA_HOME"]) / IDENTIFIER
        data.mkdir(parents=True, exist_ok=True)
        (data / "giro.json").write_text('{"k":0.05,"l":0,"tau":1,"lm":60,"anda":true}')
        hud = game_scene("hud", 1920, 1080, *HUD, desk.root / "hud.ppm")
        scene = game_scene("map", 1920, 1080, int(X), int(Y), desk.root / "map.ppm")

        env = dict(desk.env, DBUS_SESSION_BUS_ADDRESS=bus.address, SKARVEL_PAGE_CONSOLE="1",
                   SKARVEL_RESOURCE_DIR=str(real_pages(desk.root / "pages")))
        # zor-start beside a `skarvel` that keeps the pages' console, as at a log-in.
        launcher_path, output = launcher_beside_a_tap(desk.root / "installed")
        launcher = desk.start_program(*ns.wrap, str(launcher_path), env=env)
        wait_for(lambda: (Path(desk.env["XDG_RUNTIME_DIR"]) / "Kestrom-vigia.lock").exists(), 10,
                 "zor-start did not start")

        game = start_fake_game(desk, prefix=tree.local_app_data, wrap=[*ns.wrap, "setpriv", "--bounding-set=-all"])
        game.settings("[/Script/TheIsle.TIGameUserSettings]\r\nFullscreenMode=1\r\n")
        game.open_window(1920, 1080, 0, 0, borderless=True)
        game.show_picture(hud)
        game.pointer(hidden=True)
        growth = 0.5
        game.tempdata("Ilha_Sul", temp_data(0.9, 0.4, 0.8, growth, b"Carnotaurus"), mtime=time.time())
        player = Player(desk, game, (ns.peer_address, 9), game.udp_bind(0))
        player.start_look(60)
        game.focus()

        wait_for(lambda: [p for p in descendants(launcher.proc.pid) if comm(p) == "skarvel"], 20,
                 "zor-start did not start the program")
        wait_for(lambda: "liberado na abertura em" in desk.log_text(), 60, "the gate did not pass:\n" + desk.log_text())
        program = next(p for p in descendants(launcher.proc.pid) if comm(p) == "skarvel")
        overlays = [desk.wait_window(f"^{label}$", visible=False, timeout=30) for label in overlays_cost.LABELS]
        # A main window that shows the player puts away.
        for main in desk.windows("^Skarvel$", visible=True, size=MAIN_SIZE):
            desk.run(close_window_tool(), str(main))
        game.focus()
        desk.xdotool("mousemove", "960", "540")
        wait_for(lambda: all(desk.is_viewable(w) for w in overlays), 30, "the overlays did not show")
        wait_for(lambda: "zor-helper" in {comm(p) for p in descendants(program)}, 30, "no capture helper")

        player.start_look(seconds + 60)
        time.sleep(8)  # the pages and readers settle
        steady, bursts = Tally(), Tally()
        started = last = snapshot(launcher.proc.pid)
        stretches = []
        end = started[0] + seconds
        next_file = started[0] + FILE_EVERY
        for when in (started[0] + 0.3 * seconds, started[0] + 0.7 * seconds, end):
            while (now := time.monotonic()) < when:
                if now >= next_file:
                    growth = min(1.0, growth + 0.002)
                    game.tempdata("Ilha_Sul", temp_data(0.9, 0.4, 0.8, growth, b"Carnotaurus"), mtime=time.time())
                    next_file += FILE_EVERY
                time.sleep(min(0.25, when - now))
            here = snapshot(launcher.proc.pid)
            steady.add(last, here)
            stretches.append((last[3], here[3]))
            last = here
            if when == end:
                break
            player.rest()
            map_screen(desk, game, scene, hud, MAP_READ, MAP_PANEL)
            player.start_look(seconds + 60)
            time.sleep(MAP_TAIL)
            here = snapshot(launcher.proc.pid)
            bursts.add(last, here)
            last = here
        player.rest()
        alive = "zor-helper" in {comm(p) for p in descendants(program)}

        # Every window open: the main window back, the game in front again
        # (its overlays over it), the map screen's button and the panel.
        subprocess.run([*ns.wrap, str(launcher_path.with_name("skarvel"))], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)  # a second start shows the main window
        wait_for(lambda: desk.windows("^Skarvel$", visible=True, size=MAIN_SIZE), 20, "the main window did not show")
        [main] = desk.windows("^Skarvel$", visible=True, size=MAIN_SIZE)
        time.sleep(3)
        game.focus()
        wait_for(lambda: all(desk.is_viewable(w) for w in overlays), 15, "the overlays did not come back")
        try:
            map_screen(desk, game, scene, None, 1.0, 2.0)
        except AssertionError as why:  # measured all the same, and said so
            print(f"  note: {why}", flush=True)
        shown = {"main window": desk.is_viewable(main),
                 "map panel": bool(set(desk.windows("^Skarvel$", visible=True)) - {main}),
                 "overlays": all(desk.is_viewable(w) for w in overlays),
                 "button": bool(desk.windows("^tabbtn$", visible=True))}
        pids = descendants(launcher.proc.pid)
        memory = pss_by_process(pids)
        # The web process and the program, as a rule: where most of the memory is.
        mappings = [(comm(p), pss_by_mapping(p)[:10]) for p in sorted(pids, key=pss_bytes, reverse=True)[:2]]

        os.kill(program, signal.SIGTERM)
        wait_for(lambda: not Path(f"/proc/{program}").exists() or comm(program) is None, 20, "the program did not end")
        heard = heard_rates(output, stretches)
        player.stop()
        game.stop()
        launcher.stop()
    return {"steady": steady, "bursts": bursts, "memory": memory, "mappings": mappings, "shown": shown,
            "helper": alive, "heard": heard}


# --- the references ---

def idle(seconds):
    with maker_service(idle_cost.POLICY), Desktop() as desk:
        app = idle_cost.start_idle(desk)
        pids = descendants(app.proc.pid)
        before, split_before, started = cpu_by_thread(pids), per_process(pids), time.monotonic()
        time.sleep(seconds)
        pids = descendants(app.proc.pid)
        after, elapsed = cpu_by_thread(pids), time.monotonic() - started
        split = {k: 100 * (v - split_before.get(k, 0)) / elapsed for k, v in per_process(pids).items()}
        gl = gl_split(before, after, elapsed)
        return gl[0], split, gl


def overlay_pages(seconds, reference, memory=None, threads=None):
    return overlays_cost.run(seconds, COORD_HZ, GIRO_MS, True, reference=reference, memory=memory, threads=threads)


def memory_line(memory):
    total = sum(size for _, size in memory.values())
    return f"{total / MIB:.0f} MiB; " + ", ".join(f"{name} x{count} {size / MIB:.0f}"
                                                  for name, (count, size) in sorted(memory.items()))


# --- report ---

def mean(values):
    values = [v for v in values if not math.isnan(v)]
    return sum(values) / len(values) if values else float("nan")


def spread(values):
    """The median and the range of a figure over the rounds: "m (lo-hi)"."""
    values = sorted(v for v in values if not math.isnan(v))
    if not values:
        return "   n/a"
    n = len(values)
    median = values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2
    return f"{median:7.2f} ({values[0]:.2f}-{values[-1]:.2f})"


def gl_line(all_gl_rest):
    total, gl, rest = all_gl_rest
    return f"of which software GL {gl:.2f}, the rest {rest:.2f}"


def whole_delivery(whole):
    steady = whole["steady"]
    return delivery_figures(steady.thread, steady.switches, steady.seconds)


def reference_delivery(whole):
    ref = whole["reference_threads"]
    return delivery_figures(ref["cpu"], ref["switches"], ref["seconds"])


def delivery_lines(whole):
    """Delivery into the pages, the whole product (steady) against (b), and
    the web process's threads of each, so what is counted can be checked."""
    out = ["delivery into the pages (skarvel's main thread + the IPC threads of skarvel and the web process; "
           "the web process's main thread beside it, not in it):"]
    for name, figures in (("whole product", whole_delivery(whole)), ("(b)", reference_delivery(whole))):
        total, main, ipc, web, wakes, web_wakes = figures
        out.append(f"  {name:13} {total:6.2f} = main {main:.2f} + IPC {ipc:.2f};  web process main {web:.2f};  "
                   f"wake-ups a second: skarvel/main {wakes:.0f}, {WEB}/main {web_wakes:.0f}")
    steady, ref = whole["steady"], whole["reference_threads"]
    for name, cpu, seconds in (("whole product", steady.thread, steady.seconds),
                               ("(b)", ref["cpu"], ref["seconds"])):
        threads = sorted(((f"{p}/{t}", 100 * v / seconds) for (p, t), v in cpu.items() if p in ("skarvel", WEB)
                          and 100 * v / seconds >= 0.05 and not software_gl(t)), key=lambda kv: -kv[1])
        out.append(f"  {name}'s skarvel and web process threads: " + ", ".join(f"{t} {v:.2f}" for t, v in threads))
    return out


def report_round(n, whole, refs):
    steady, bursts = whole["steady"], whole["bursts"]
    print(f"round {n}: % of one core", flush=True)
    print(f"  whole product, steady over {steady.seconds:.0f} s   {steady.percent():7.2f}   "
          f"(the {len(CORES)} cores it may use {steady.cores_busy():.0f} % busy)")
    print(f"    {gl_line(steady.gl())}")
    print(f"    by process: " + split_line({k: steady.percent(v) for k, v in steady.process.items()}))
    busiest = sorted(steady.thread.items(), key=lambda kv: -kv[1])[:10]
    print("    busiest threads: " + ", ".join(f"{p}/{t} {steady.percent(v):.2f}" for (p, t), v in busiest))
    ours = sorted(((t, v) for (p, t), v in steady.thread.items() if p == "skarvel"), key=lambda kv: -kv[1])
    print("    skarvel's threads: " + ", ".join(f"{t} {steady.percent(v):.2f}" for t, v in ours if v > 0))
    print(f"    the readers and watches (skarvel's threads but the main one and the toolkit's, zor-helper, "
          f"zor-start): {readers_share(steady):.2f}")
    if whole["heard"]:
        coords, headings, turning = whole["heard"]
        print(f"    the minimap heard, a second: {coords:.0f} positions, {headings:.0f} headings "
              f"({turning:.0f} turning with the mouse); the reference is sent 60 and 125")
    print(f"  whole product, map screens over {bursts.seconds:.0f} s {bursts.percent():7.2f}   "
          f"(the cores {bursts.cores_busy():.0f} % busy)")
    print(f"    {gl_line(bursts.gl())}")
    print(f"    by process: " + split_line({k: bursts.percent(v) for k, v in bursts.process.items()}))
    busiest = sorted(bursts.thread.items(), key=lambda kv: -kv[1])[:8]
    print("    busiest threads: " + ", ".join(f"{p}/{t} {bursts.percent(v):.2f}" for (p, t), v in busiest))
    ours = sorted(((t, v) for (p, t), v in bursts.thread.items() if p == "skarvel"), key=lambda kv: -kv[1])
    print("    skarvel's threads: " + ", ".join(f"{t} {bursts.percent(v):.2f}" for t, v in ours if v > 0))
    print(f"    the readers and watches: {readers_share(bursts):.2f}")
    for label, (value, split, gl) in refs.items():
        print(f"  {label:36} {value:7.2f}   {gl_line(gl)}")
        print(f"    by process: " + split_line(split))
    print(f"  PSS with every window open ({', '.join(k for k, v in whole['shown'].items() if v)} shown): "
          + memory_line(whole["memory"]))
    for name, mappings in whole["mappings"]:
        print(f"    {name}'s largest: " + ", ".join(f"{Path(m).name or m} {size / MIB:.1f}" for m, size in mappings))
    print("  PSS of (b), main window and minimal overlays: " + memory_line(whole["reference_memory"]))
    for line in delivery_lines(whole):
        print("  " + line)
    if not whole["helper"]:
        print("  note: the capture helper was gone at the end of the run")
    print(flush=True)


def main():
    isolate()
    bench_env()
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 120.0
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    if os.geteuid() != 0:
        print("whole product cost: skipped (the capture needs root for a network namespace)")
        return 0
    if not os.environ.get("MAKER_SERVICE"):
        print("whole product cost: skipped (this build has no local maker service)")
        return 0
    rows = []
    # Rounds of the four runs one after the other, so a busy stretch of the
    # machine falls on one round of each, not on all of one; the medians over
    # the rounds are the figures.
    for n in range(1, rounds + 1):
        try:
            whole = whole_product(seconds)
        except (unittest.SkipTest, Unavailable) as why:
            print(f"whole product cost: skipped ({why})")
            return 0
        whole["reference_memory"], whole["reference_threads"] = {}, {}
        refs = {"(a) idle, no game": idle(seconds),
                "(b) reference: minimal overlay pages": overlay_pages(seconds, True, whole["reference_memory"],
                                                                      whole["reference_threads"]),
                "(c) our overlay pages, no readers": overlay_pages(seconds, False)}
        report_round(n, whole, refs)
        rows.append((whole, refs))

    def column(pick):
        return spread([pick(w, r) for w, r in rows])

    labels = list(rows[0][1])
    print(f"whole product over {seconds:.0f} s, median of {rounds} round(s) (lowest-highest), % of one core:")
    print("                                                   all                software GL        the rest")
    lines = [("steady (HUD, positions 60/s, mouse-look, file)", lambda w, r: w["steady"].gl()),
             ("map screens (text recognition, button, panel)", lambda w, r: w["bursts"].gl()),
             ("(a) idle, no game", lambda w, r: r[labels[0]][2]),
             ("(b) minimal overlay pages at the same rates", lambda w, r: r[labels[1]][2]),
             ("(c) our overlay pages at the same rates", lambda w, r: r[labels[2]][2])]
    for name, pick in lines:
        print(f"  {name:47} " + "  ".join(column(lambda w, r, i=i: pick(w, r)[i]) for i in range(3)))
    rest = lambda w, r, label: r[label][2][2]  # noqa: E731
    print(f"  (c) / (b), the rest: {column(lambda w, r: rest(w, r, labels[2]) / rest(w, r, labels[1]))} "
          "(aim <= 1.10)")
    print(f"  steady - (b), the rest: {column(lambda w, r: w['steady'].gl()[2] - rest(w, r, labels[1]))} points "
          "(aim <= +1.00)")
    print(f"  the readers and watches' own threads, steady: {column(lambda w, r: readers_share(w['steady']))} "
          "(aim <= 3.00)")
    print(f"  delivery into the pages, whole product: {column(lambda w, r: whole_delivery(w)[0])}; "
          f"(b)'s driver: {column(lambda w, r: reference_delivery(w)[0])} (aim: at most (b)'s)")
    print(f"    skarvel/main: {column(lambda w, r: whole_delivery(w)[1])} vs {column(lambda w, r: reference_delivery(w)[1])}"
          f"; IPC threads: {column(lambda w, r: whole_delivery(w)[2])} vs {column(lambda w, r: reference_delivery(w)[2])}"
          f"; web process main (beside): {column(lambda w, r: whole_delivery(w)[3])} vs "
          f"{column(lambda w, r: reference_delivery(w)[3])}")
    print(f"    wake-ups a second, skarvel/main: {column(lambda w, r: whole_delivery(w)[4])} vs "
          f"{column(lambda w, r: reference_delivery(w)[4])}; web process main: "
          f"{column(lambda w, r: whole_delivery(w)[5])} vs {column(lambda w, r: reference_delivery(w)[5])}")
    print(f"  PSS of all our processes with every window open, MiB: "
          f"{column(lambda w, r: sum(size for _, size in w['memory'].values()) / MIB)}; "
          f"(b)'s: {column(lambda w, r: sum(size for _, size in w['reference_memory'].values()) / MIB)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
