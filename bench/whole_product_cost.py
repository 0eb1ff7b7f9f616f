#!/usr/bin/env python3
"""What the whole product costs while a player plays, against what it costs
idle and against the minimal-page overlay reference, all in the same run.

The whole product: the launcher (zor-start) starts Skarvel with the fake game
as at a log-in; every reader is on. The game sends its traffic at 60 positions
a second (a dinosaur walking a slow circle), read through the capture helper;
it shows its HUD (the status bars) with the pointer hidden while the mouse
sways the view left and right (mouse-look, 500 motions a second), and its
TempData file is written again every 15 s. Twice in the run the player opens
the map screen, reads it a few seconds (the text recognition runs), clicks
the button, looks at the panel, and goes back to the game. The main window
is put away, as a player does once the gate passed. The CPU time of all our
processes (zor-start, skarvel, zor-helper, the web processes) is read from
/proc at each change of screen: the stretches on the HUD are the steady
figure, the map-screen stretches (and 3 s after them) are the text
recognition's bursts, reported on their own.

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
at most 250 MB.

Not a test: it prints figures. As root it runs in namespaces of its own (the
capture needs a network namespace, so it needs root).

    SKARVEL_BIN=build/skarvel FAKE_GAME=build/tests/fixtures/TheIsleClient-Win64-Shipping \\
    SKARVEL_BUILD_DIR=build HEADING_PROBE=build/tests/integration/heading/heading_probe \\
    MAKER_SERVICE=... MAKER_STATE=... MAKER_PORT=... \\
    python3 bench/whole_product_cost.py [seconds, default 120] [rounds, default 1]
"""

import contextlib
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

from process_figures import (comm, cpu_seconds, descendants, isolate, maker_service, per_process, per_thread,
                             pss_bytes)
from harness import Desktop, NetNamespace, game_scene, make_steam_tree, start_fake_game, wait_for  # noqa: E402
from harness.desktop import IDENTIFIER  # noqa: E402
from harness.fake_game import close_window_tool  # noqa: E402
from harness.game_packets import position_payload  # noqa: E402
from harness.maker_service import Unavailable  # noqa: E402
from test_game_files import temp_data  # noqa: E402
from test_positions_from_game_traffic import SessionBusInside  # noqa: E402
import idle_cost  # noqa: E402
import overlays_cost  # noqa: E402

RENDERER = Path(__file__).resolve().parents[1] / "renderer"
POLICY = overlays_cost.POLICY
COORD_HZ, GIRO_MS = 60, 8                 # the reference's rates, matched by the game's
PACKET_MS = 16                            # ~60 positions a second
X, Y, ALT = -2000.25, 3000.5, 50.0        # where the dinosaur walks
HUD = (60, 40, 80)                        # stamina, hunger, thirst on the status bars
MOUSE = (1, 400, 500)                     # counts a motion, motions a sway, motions a second
FILE_EVERY = 15.0
MAP_READ, MAP_PANEL, MAP_TAIL = 4.0, 4.0, 3.0
MAIN_SIZE = (1180, 760)
MIB = 1024 * 1024


def bench_env():
    build = Path(os.environ.get("SKARVEL_BUILD_DIR") or Path(os.environ["SKARVEL_BIN"]).parent)
    os.environ.setdefault("SKARVEL_BUILD_DIR", str(build))
    os.environ.setdefault("FAKE_GAME", str(build / "tests" / "fixtures" / "TheIsleClient-Win64-Shipping"))
    os.environ.setdefault("HEADING_PROBE", str(build / "tests" / "integration" / "heading" / "heading_probe"))


# --- the game's side ---

def walking_stream(seconds):
    """A dinosaur walking a circle of 40 m around (X, Y) at about 5 m/s, one
    payload every PACKET_MS; its game clock stays within the payload's range."""
    count = min(int((seconds + 120) * 1000 / PACKET_MS), int(235 * 1000 / PACKET_MS))
    out = []
    for i in range(count):
        t = i * PACKET_MS / 1000
        angle = t / 8
        course = (math.degrees(angle) + 90) % 360
        out.append(position_payload(10.0 + t, X + 40 * math.cos(angle), Y + 40 * math.sin(angle), ALT,
                                    yaw_raw=int(course / 360 * 65536) & 0xFFFF))
    return out


class Mouse:
    """The player looking around: the view swayed right and left by relative
    motion (XTest, through the heading's probe), paused while the pointer is
    wanted for a click."""

    def __init__(self, desk):
        self.env, self.probe = desk.env, os.environ["HEADING_PROBE"]
        self.lock, self.running, self.ended = threading.Lock(), threading.Event(), threading.Event()
        self.thread = threading.Thread(target=self._sway, daemon=True)
        self.thread.start()

    def _sway(self):
        dx, count, hz = MOUSE
        while not self.ended.is_set():
            if not self.running.wait(0.2):
                continue
            with self.lock:
                subprocess.run([self.probe, "move", str(dx), str(count), str(hz)], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            dx = -dx

    def start(self):
        self.running.set()

    @contextlib.contextmanager
    def paused(self):
        self.running.clear()
        with self.lock:  # the sway under way ends
            yield
        self.running.set()

    def stop(self):
        self.running.clear()
        self.ended.set()
        self.thread.join(timeout=10)


# --- figures ---

def snapshot(root):
    """CPU seconds of every process under root, and of each of its threads."""
    out = {}
    for pid in descendants(root):
        name = comm(pid)
        if name is not None:
            out[pid] = (name, cpu_seconds([pid]), per_thread(pid))
    return time.monotonic(), out


class Tally:
    """CPU time added up over some of the stretches between snapshots."""

    def __init__(self):
        self.seconds, self.total, self.process, self.thread = 0.0, 0.0, {}, {}

    def add(self, before, after):
        (t0, was), (t1, now) = before, after
        self.seconds += t1 - t0
        for pid, (name, cpu, threads) in now.items():
            spent = cpu - was[pid][1] if pid in was else cpu
            self.total += spent
            self.process[name] = self.process.get(name, 0) + spent
            old = was[pid][2] if pid in was else {}
            for key, value in threads.items():
                thread = (name, key[1])
                self.thread[thread] = self.thread.get(thread, 0) + value - old.get(key, 0)

    def percent(self, value=None):
        return 100 * (self.total if value is None else value) / self.seconds if self.seconds else float("nan")


def split_line(split):
    return ", ".join(f"{name} {value:.2f}" for name, value in sorted(split.items(), key=lambda kv: -kv[1]))


# --- the whole product ---

def real_pages(root):
    """The program's own pages, served from a folder as the tests serve them."""
    root.mkdir()
    for child in RENDERER.iterdir():
        (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(RENDERER)
    return root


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
    launcher_path = Path(os.environ["SKARVEL_BIN"]).resolve().with_name("zor-start")
    with NetNamespace() as ns, Desktop() as desk, SessionBusInside(ns, desk.env) as bus, \
            maker_service(POLICY, wrap=ns.wrap):
        tree = make_steam_tree(desk.env["HOME"])
        settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
        settings.mkdir(parents=True)
        (settings / "settings.json").write_text(json.dumps({"autoGame": True, "lang": "en"}))
        # A heading calibration learned in an earlier session.
        data = Path(desk.env["XDG_DATA_HOME"]) / IDENTIFIER
        data.mkdir(parents=True, exist_ok=True)
        (data / "giro.json").write_text('{"k":0.05,"l":0}')
        hud = game_scene("hud", 1920, 1080, *HUD, desk.root / "hud.ppm")
        scene = game_scene("map", 1920, 1080, int(X), int(Y), desk.root / "map.ppm")

        env = dict(desk.env, DBUS_SESSION_BUS_ADDRESS=bus.address,
                   SKARVEL_RESOURCE_DIR=str(real_pages(desk.root / "pages")))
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
        port = game.udp_bind(0)
        game.udp_send((ns.peer_address, 9), walking_stream(seconds), count=0, interval_ms=PACKET_MS, from_port=port)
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

        mouse = Mouse(desk)
        mouse.start()
        time.sleep(8)  # the pages and readers settle
        steady, bursts = Tally(), Tally()
        started = last = snapshot(launcher.proc.pid)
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
            last = here
            if when == end:
                break
            with mouse.paused():
                map_screen(desk, game, scene, hud, MAP_READ, MAP_PANEL)
            time.sleep(MAP_TAIL)
            here = snapshot(launcher.proc.pid)
            bursts.add(last, here)
            last = here
        mouse.stop()
        alive = "zor-helper" in {comm(p) for p in descendants(program)}

        # Every window open: the main window back, the game in front again
        # (its overlays over it), the map screen's button and the panel.
        subprocess.run([*ns.wrap, os.environ["SKARVEL_BIN"]], env=env, stdout=subprocess.DEVNULL,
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
        memory = {}
        for pid in descendants(launcher.proc.pid):
            name = comm(pid)
            if name is not None:
                count, total = memory.get(name, (0, 0))
                memory[name] = (count + 1, total + pss_bytes(pid))

        os.kill(program, signal.SIGTERM)
        wait_for(lambda: not Path(f"/proc/{program}").exists() or comm(program) is None, 20, "the program did not end")
        game.stop()
        launcher.stop()
    return {"steady": steady, "bursts": bursts, "memory": memory, "shown": shown, "helper": alive}


# --- the references ---

def idle(seconds):
    with maker_service(idle_cost.POLICY), Desktop() as desk:
        app = idle_cost.start_idle(desk)
        pids = descendants(app.proc.pid)
        before, split_before, started = cpu_seconds(pids), per_process(pids), time.monotonic()
        time.sleep(seconds)
        pids = descendants(app.proc.pid)
        after, elapsed = cpu_seconds(pids), time.monotonic() - started
        split = {k: 100 * (v - split_before.get(k, 0)) / elapsed for k, v in per_process(pids).items()}
        return 100 * (after - before) / elapsed, split


def overlay_pages(seconds, reference):
    return overlays_cost.run(seconds, COORD_HZ, GIRO_MS, True, reference=reference)


# --- report ---

def mean(values):
    values = [v for v in values if not math.isnan(v)]
    return sum(values) / len(values) if values else float("nan")


def report_round(n, whole, refs):
    steady, bursts = whole["steady"], whole["bursts"]
    print(f"round {n}: % of one core", flush=True)
    print(f"  whole product, steady over {steady.seconds:.0f} s   {steady.percent():7.2f}")
    print(f"    by process: " + split_line({k: steady.percent(v) for k, v in steady.process.items()}))
    busiest = sorted(steady.thread.items(), key=lambda kv: -kv[1])[:12]
    print("    busiest threads: " + ", ".join(f"{p}/{t} {steady.percent(v):.2f}" for (p, t), v in busiest))
    print(f"  whole product, map screens over {bursts.seconds:.0f} s {bursts.percent():7.2f}")
    print(f"    by process: " + split_line({k: bursts.percent(v) for k, v in bursts.process.items()}))
    busiest = sorted(bursts.thread.items(), key=lambda kv: -kv[1])[:6]
    print("    busiest threads: " + ", ".join(f"{p}/{t} {bursts.percent(v):.2f}" for (p, t), v in busiest))
    for label, (value, split) in refs.items():
        print(f"  {label:36} {value:7.2f}")
        print(f"    by process: " + split_line(split))
    total = sum(size for _, size in whole["memory"].values())
    print(f"  PSS with every window open ({', '.join(k for k, v in whole['shown'].items() if v)} shown): "
          f"{total / MIB:.0f} MiB; " + ", ".join(f"{name} x{count} {size / MIB:.0f}"
                                                 for name, (count, size) in sorted(whole["memory"].items())))
    if not whole["helper"]:
        print("  note: the capture helper was gone at the end of the run")
    print(flush=True)


def main():
    isolate()
    bench_env()
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 120.0
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    if os.geteuid() != 0:
        print("whole product cost: skipped (the capture needs root for a network namespace)")
        return 0
    if not os.environ.get("MAKER_SERVICE"):
        print("whole product cost: skipped (this build has no local maker service)")
        return 0
    rows = []
    for n in range(1, rounds + 1):
        try:
            whole = whole_product(seconds)
        except (unittest.SkipTest, Unavailable) as why:
            print(f"whole product cost: skipped ({why})")
            return 0
        refs = {"(a) idle, no game": idle(seconds),
                "(b) reference: minimal overlay pages": overlay_pages(seconds, True),
                "(c) our overlay pages, no readers": overlay_pages(seconds, False)}
        report_round(n, whole, refs)
        rows.append((whole, refs))

    steady = mean([w["steady"].percent() for w, _ in rows])
    bursts = mean([w["bursts"].percent() for w, _ in rows])
    a, b, c = (mean([r[label][0] for _, r in rows]) for label in rows[0][1])
    pss = mean([sum(size for _, size in w["memory"].values()) / MIB for w, _ in rows])
    print(f"whole product over {seconds:.0f} s, mean of {rounds} round(s), % of one core:")
    print(f"  steady (HUD, positions 60/s, mouse-look, file)  {steady:7.2f}")
    print(f"  map screens (text recognition, button, panel)   {bursts:7.2f}")
    print(f"  (a) idle, no game                               {a:7.2f}")
    print(f"  (b) minimal overlay pages at the same rates     {b:7.2f}")
    print(f"  (c) our overlay pages at the same rates         {c:7.2f}")
    print(f"  steady - (b): {steady - b:+.2f} points (aim <= +1.00): of which our pages over minimal ones "
          f"(c) - (b) {c - b:+.2f}, the readers and watches steady - (c) {steady - c:+.2f}")
    print(f"  PSS of all our processes with every window open: {pss:.0f} MiB (aim <= 250 MB = {250e6 / MIB:.0f} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
