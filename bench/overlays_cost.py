"""What the overlays cost: the CPU time of skarvel and its web processes over
60 s with coordinates arriving at 10/s, with the three overlays shown over the
fake game and, as the reference in the same run, with them switched off; and
the proportional memory (PSS) of all those processes with the main window and
the three overlays open.

Coordinates come from a script in the main page that sends each switched-on
overlay its copy ("coord-update:<id>") ten times a second, as the router does
while the overlays draw. The main window stays on screen beside the game, so
its page's timers run at full rate in both runs.

    SKARVEL_BIN=build/skarvel FAKE_GAME=build/tests/fixtures/TheIsleClient-Win64-Shipping \\
    MAKER_SERVICE=... MAKER_STATE=... MAKER_PORT=... \\
    PYTHONPATH=tests/integration python3 bench/overlays_cost.py [seconds]

It needs the maker's local service (the gate must pass for overlays to show).
Run it as root under `unshare --pid --fork --mount-proc` so no other game is
taken for the fake one.
"""

import json
import os
import sys
import time
from pathlib import Path

from harness import Desktop, make_steam_tree, start_fake_game, wait_for
from harness.maker_service import MakerService

RENDERER = Path(__file__).resolve().parents[1] / "renderer"
TICK = os.sysconf("SC_CLK_TCK")

DRIVER = """
const api = window.skarvel;
let n = 0;
api.invoke('get_settings').then((s) => {
  const on = ['minimap', 'coords', 'stats'].filter((id) => !(s.displays && s.displays[id] === false));
  setInterval(() => {
    n += 1;
    const c = { x: 100000 + 500 * Math.sin(n / 20), y: -50000 + 500 * Math.cos(n / 20), z: 1200, t: n };
    for (const id of on) if (id !== 'stats') api.emit(`coord-update:${id}`, c);
  }, 100);
  console.log('DRIVING ' + on.join(','));
});
"""


def pages(root):
    root.mkdir()
    for child in RENDERER.iterdir():
        if child.name != "index.html":
            (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(".")
    (root / "driver.js").write_text(DRIVER)
    main = (RENDERER / "index.html").read_text()
    (root / "index.html").write_text(main.replace("</body>", '<script type="module" src="/driver.js"></script></body>'))
    return root


def descendants(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / TICK


def pss_mib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


def names(pids):
    out = []
    for pid in pids:
        try:
            out.append(Path(f"/proc/{pid}/comm").read_text().strip())
        except OSError:
            pass
    return out


def run(seconds, overlays_on):
    policy = {"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784", "jogo_testadas": ["0.21.784"],
              "rev": 1, "intervalo_arquivo_s": 30}
    with MakerService(policy) as service, Desktop() as desk:
        tree = make_steam_tree(desk.env["HOME"])
        settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
        settings.mkdir(parents=True)
        displays = {} if overlays_on else {"minimap": False, "coords": False, "stats": False}
        (settings / "settings.json").write_text(json.dumps({"lang": "en", "displays": displays}))
        game = start_fake_game(desk, prefix=tree.local_app_data)
        app = desk.start_app(resources=pages(desk.root / "pages"))
        wait_for(lambda: "liberado na abertura em" in desk.log_text(), 60, "the gate did not pass")
        # The game on the right, the main window on the left: both on screen.
        game.open_window(1000, 1080, 920, 0, borderless=True)
        game.fill((40, 70, 50))
        game.focus()
        app.wait_line("DRIVING", timeout=30)
        overlays = [desk.wait_window(f"^{label}$", visible=False) for label in ("minimap", "coords", "stats")]
        wait_for(lambda: all(desk.is_viewable(w) for w in overlays) == overlays_on, 20, "overlays not as asked")
        time.sleep(10)  # let the pages settle
        pids = descendants(app.proc.pid)
        before = cpu_seconds(pids), time.monotonic()
        time.sleep(seconds)
        pids = descendants(app.proc.pid)
        after = cpu_seconds(pids), time.monotonic()
        pss = pss_mib(pids)
        usage = 100 * (after[0] - before[0]) / (after[1] - before[1])
        viewable = sum(desk.is_viewable(w) for w in overlays)
        return usage, pss, viewable, names(pids)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60
    results = []
    for on in (True, False, True, False):
        usage, pss, viewable, procs = run(seconds, on)
        results.append((on, usage, pss))
        print(f"overlays {'on ' if on else 'off'}: {usage:5.2f} % of one core over {seconds:.0f} s, "
              f"PSS {pss:6.1f} MiB, {viewable} overlays shown, processes {sorted(procs)}", flush=True)
    on = [u for o, u, _ in results if o]
    off = [u for o, u, _ in results if not o]
    print(f"overlays add {sum(on) / len(on) - sum(off) / len(off):+.2f} % of one core (mean of {len(on)} pairs)")


if __name__ == "__main__":
    main()
