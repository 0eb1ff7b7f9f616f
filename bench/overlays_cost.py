"""What the overlays cost while a player plays: the CPU time of skarvel and its
web processes with the three overlays shown over the fake game, against the
same program with them switched off, and against a reference of minimal pages
measured in the same run.

The events come as the game makes them reach the overlays: coordinates with
the heading at 10/s or 60/s (a dinosaur walking a slow curve), the dinosaur's
statistics every 2 s, and during mouse-look the heading estimate every 8 ms
(sweeping back and forth as a player looks around). A script in the main page
sends each overlay its copies ("coord-update:<id>", "giro-yaw:minimap",
"dino-update:stats") at those rates; with the overlays off it sends the same
events under names no page listens to, so the page-to-program sending costs
the same in every run. The main window stays on screen beside the game.

The reference replaces the three overlay pages by a minimal page each (the
same windows, sizes and engine settings, margins asked as ours ask them):
one line of text, changed on every event it hears.

    SKARVEL_BIN=build/skarvel FAKE_GAME=build/tests/fixtures/TheIsleClient-Win64-Shipping \\
    MAKER_SERVICE=... MAKER_STATE=... MAKER_PORT=... \\
    python3 bench/overlays_cost.py [seconds] [rounds]

It prints, per scenario, overlays on - off for ours and for the reference
(% of one core, mean of the rounds) and their ratio, and the split by process.
It needs the maker's local service (the gate must pass for overlays to show).
As root it runs itself in process, mount and network namespaces of its own,
so no other game is taken for the fake one and the integration tests may
hold the maker service's port meanwhile.
"""

import json
import sys
import time
from pathlib import Path

from process_figures import (cpu_by_thread, cpu_seconds, descendants, gl_split, isolate, maker_service, per_process,
                             pss_by_process, switches_by_thread)
from harness import Desktop, make_steam_tree, start_fake_game, wait_for  # noqa: E402 (after the path is set)

RENDERER = Path(__file__).resolve().parents[1] / "renderer"
POLICY = {"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784", "jogo_testadas": ["0.21.784"],
          "rev": 1, "intervalo_arquivo_s": 30}
LABELS = ("minimap", "coords", "stats")

# (name, coordinates per second, heading estimate every ... ms or 0)
SCENARIOS = [
    ("coordinates 10/s", 10, 0),
    ("coordinates 60/s", 60, 0),
    ("mouse-look: coordinates 10/s + heading every 8 ms", 10, 8),
    ("mouse-look: coordinates 60/s + heading every 8 ms", 60, 8),
]

DRIVER = """
const api = window.skarvel;
const start = performance.now();
const secs = () => (performance.now() - start) / 1000;
// A dinosaur walking a slow curve at 6 m/s; the mouse sweeping the view 40
// degrees each way every few seconds.
const course = () => 30 + 20 * Math.sin(secs() / 7);
let x = 123456;
let y = -65432;
let last = performance.now();
api.invoke('get_settings').then((s) => {
  const on = (id) => !(s.displays && s.displays[id] === false);
  const name = (event, id) => (on(id) ? `${event}:${id}` : `${event}:off-${id}`);
  setInterval(() => {
    const now = performance.now();
    const dt = (now - last) / 1000;
    last = now;
    const dir = (course() * Math.PI) / 180;
    x += Math.cos(dir) * 600 * dt;
    y += Math.sin(dir) * 600 * dt;
    const c = { alt: 5012.5, x, y, yaw: course() };
    api.emit(name('coord-update', 'minimap'), c);
    api.emit(name('coord-update', 'coords'), c);
  }, 1000 / COORD_HZ);
  if (GIRO_MS > 0) {
    let n = 0;
    setInterval(() => {
      n += 1;
      const yaw = course() + 40 * Math.sin(secs() * 1.3);
      api.emit(name('giro-yaw', 'minimap'), { m: true, qa: false, t: n, v: 0.05, y: yaw });
    }, GIRO_MS);
  }
  let k = 0;
  setInterval(() => {
    k += 1;
    const stats = ['health', 'stamina', 'hunger', 'thirst', 'growth']
      .map((key, i) => ({ key, value: 0.5 + 0.4 * Math.sin(k / 5 + i) }));
    api.emit(name('dino-update', 'stats'), { species: 'Stegosaurus', server: 'Bench', lidoEm: Date.now(), stats });
  }, 2000);
  console.log('DRIVING');
});
"""

# The reference: one line of text per window, rewritten on every event.
REFERENCE = """<!doctype html>
<html><head><meta charset="utf-8"><title>{label}</title>
<style>html,body{{margin:0;background:transparent}}
div{{margin:8px;padding:8px;background:rgba(10,18,27,.7);color:#eafffb;font:14px sans-serif;border-radius:12px}}</style>
<script type="module" src="/reference.js"></script></head>
<body><div id="line">—</div></body></html>
"""
REFERENCE_JS = """
const api = window.skarvel;
const id = new URLSearchParams(location.search).get('id');
const line = document.getElementById('line');
api.invoke('ov_folga', { l: 8, t: 8, r: 8, b: 8 }).catch(() => {});
let count = 0;
for (const event of ['coord-update', 'giro-yaw', 'dino-update']) {
  api.listen(`${event}:${id}`, () => {
    count += 1;
    line.textContent = `${event} ${count}`;
  });
}
"""


def pages(root, coord_hz, giro_ms, reference):
    root.mkdir()
    for child in RENDERER.iterdir():
        if child.name == "index.html" or (reference and child.name in LABELS):
            continue
        (root / child.name).symlink_to(child)
    if reference:
        for label in LABELS:
            (root / label).mkdir()
            (root / label / "index.html").write_text(REFERENCE.format(label=label))
        (root / "reference.js").write_text(REFERENCE_JS)
    (root / "renderer").symlink_to(".")
    (root / "driver.js").write_text(f"const COORD_HZ = {coord_hz}; const GIRO_MS = {giro_ms};\n" + DRIVER)
    main = (RENDERER / "index.html").read_text()
    (root / "index.html").write_text(main.replace("</body>", '<script type="module" src="/driver.js"></script></body>'))
    return root


def run(seconds, coord_hz, giro_ms, overlays_on, reference=False, memory=None, threads=None):
    """% of one core for the program and its web processes, the split by
    process and (all, software GL, the rest) by thread; `memory`, a dict,
    gets their PSS at the end by process name; `threads`, a dict, gets the
    measured "seconds" and by thread the "cpu" seconds and "switches"."""
    with maker_service(POLICY), Desktop() as desk:
        tree = make_steam_tree(desk.env["HOME"])
        settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
        settings.mkdir(parents=True)
        displays = {} if overlays_on else {label: False for label in LABELS}
        (settings / "settings.json").write_text(json.dumps({"lang": "en", "displays": displays}))
        game = start_fake_game(desk, prefix=tree.local_app_data)
        app = desk.start_app(resources=pages(desk.root / "pages", coord_hz, giro_ms, reference))
        wait_for(lambda: "liberado na abertura em" in desk.log_text(), 60, "the gate did not pass")
        # The game on the right, the main window on the left: both on screen.
        game.open_window(1000, 1080, 920, 0, borderless=True)
        game.fill((40, 70, 50))
        game.focus()
        app.wait_line("DRIVING", timeout=30)
        overlays = [desk.wait_window(f"^{label}$", visible=False) for label in LABELS]
        wait_for(lambda: all(desk.is_viewable(w) for w in overlays) == overlays_on, 20, "overlays not as asked")
        time.sleep(8)  # let the pages settle
        pids = descendants(app.proc.pid)
        before, started, split_before = cpu_seconds(pids), time.monotonic(), per_process(pids)
        threads_before, switches_before = cpu_by_thread(pids), switches_by_thread(pids)
        time.sleep(seconds)
        pids = descendants(app.proc.pid)
        after, ended = cpu_seconds(pids), time.monotonic()
        threads_after, switches_after = cpu_by_thread(pids), switches_by_thread(pids)
        if threads is not None:
            threads.update(seconds=ended - started,
                           cpu={k: v - threads_before.get(k, 0.0) for k, v in threads_after.items()},
                           switches={k: v - switches_before.get(k, 0) for k, v in switches_after.items()})
        split = {k: 100 * (v - split_before.get(k, 0)) / (ended - started) for k, v in per_process(pids).items()}
        if memory is not None:
            memory.update(pss_by_process(pids))
        return (100 * (after - before) / (ended - started), split,
                gl_split(threads_before, threads_after, ended - started))


def main():
    isolate()
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    summary = []
    for name, coord_hz, giro_ms in SCENARIOS:
        usage = {"ours": [], "reference": [], "off": []}
        splits = {}
        for _ in range(rounds):
            # Interleaved, so a change in the machine's load falls on all three alike.
            for kind in ("ours", "off", "reference"):
                value, split, _ = run(seconds, coord_hz, giro_ms, kind != "off", reference=kind == "reference")
                usage[kind].append(value)
                splits.setdefault(kind, []).append(split)
                print(f"  {name}: {kind:9} {value:6.2f} % of one core", flush=True)
        mean = {k: sum(v) / len(v) for k, v in usage.items()}
        ours, ref = mean["ours"] - mean["off"], mean["reference"] - mean["off"]
        ratio = ours / ref if ref > 0 else float("nan")
        line = (f"{name}: overlays on - off: ours {ours:+6.2f}, reference {ref:+6.2f} "
                f"(% of one core, mean of {rounds}), ours / reference {ratio:4.2f}")
        print(line, flush=True)
        for kind in ("ours", "reference", "off"):
            names = sorted({n for s in splits[kind] for n in s})
            print(f"    by process, {kind}: " + ", ".join(
                f"{n} {sum(s.get(n, 0) for s in splits[kind]) / rounds:.1f}" for n in names), flush=True)
        summary.append(line)
    print("\n".join(["", *summary]))


if __name__ == "__main__":
    main()
