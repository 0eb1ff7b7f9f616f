#!/usr/bin/env python3
"""Memory of the running program under sustained page events and reloads.

Not a test: it prints figures. It runs the real program on a throw-away
desktop (the integration harness) and reads the private memory of the
program and of its web process from /proc:

  events   one page emits 2 KiB events (130 a second by default, as live
           data comes; --rate 0 for as fast as the program takes them);
           every window's page listens, so each event is delivered to all
           six. The reference, in the same run, is the same traffic with no
           page listening. Aim: flat, under 10 MiB for 100 000 deliveries.
  reloads  the main page reloads itself over and over, with the program's
           own pages and, as the reference, with a trivial main page; the
           web process's memory every ten reloads shows whether the engine
           gives dropped pages back at its next full collection (a saw
           tooth, seen with --reloads 200) or keeps them (a steady climb).

    SKARVEL_BIN=build/skarvel python3 bench/shell_memory.py [--deliveries N] [--rate N] [--reloads N]
"""

import argparse
import re
import shutil
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "integration"))
from harness import Desktop  # noqa: E402
from harness.desktop import wait_for  # noqa: E402

MIB = 1024 * 1024
WEB_PROCESS = "WebKitWebProces"  # comm is cut to 15 characters

# --- reading /proc ---


def private_bytes(pid):
    """Memory only this process holds (clean and dirty private pages): unlike
    the proportional share, it does not move when other programs map the same
    libraries, as they do on a shared machine."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return 0
    return sum(int(kb) * 1024 for kb in re.findall(r"^Private_(?:Clean|Dirty):\s+(\d+) kB", text, re.M))


def children(pid):
    out = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The name may hold blanks and parentheses: the fields follow the last ")".
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid and fields[0] != "Z":
            out.append((int(entry.name), name))
    return out


def sample(app):
    pid = app.proc.pid
    web = [child for child, name in children(pid) if name == WEB_PROCESS]
    return {"program": private_bytes(pid), "web": sum(private_bytes(p) for p in web), "web_processes": len(web)}


# --- pages for the event run ---

LISTENER = """<!doctype html><meta charset="utf-8"><title>{name}</title>
<script>
const listen = {listen};
let got = 0;
const ready = listen ? window.skarvel.listen('bench-tick', () => {{ got += 1; }}).ready : Promise.resolve();
// The driver may load after this page: it asks until every page has answered.
ready.then(() => {{
  window.skarvel.listen('bench-hello', () => window.skarvel.emit('bench-ready', '{name}'));
  window.skarvel.listen('bench-report', () => console.log('GOT ' + got + ' ' + location.pathname));
}});
</script>"""

# Emits in chunks; between chunks it waits for the answers, pauses so the
# memory reading sees a quiet program, and prints a mark.
DRIVER = """<!doctype html><meta charset="utf-8"><title>driver</title>
<script>
const pages = {pages};
const warmup = {warmup};
const events = {events};
const marks = {marks};
const rate = {rate};
const payload = {{ text: 'x'.repeat(2048) }};
const seen = new Set();
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// At `rate` events a second, or as fast as the program answers when it
// cannot keep up (never more than a few unanswered).
async function send(count) {{
  const inFlight = new Set();
  const start = performance.now();
  for (let i = 0; i < count; i++) {{
    while (rate > 0 && i >= ((performance.now() - start) / 1000) * rate) await sleep(5);
    const p = window.skarvel.emit('bench-tick', payload).finally(() => inFlight.delete(p));
    inFlight.add(p);
    if (inFlight.size >= 8) await Promise.race(inFlight);
  }}
  await Promise.all(inFlight);
}}
async function run() {{
  await send(warmup);
  await sleep(2000);
  console.log('MARK 0');
  await sleep(1000);
  const started = performance.now();
  for (let m = 1; m <= marks; m++) {{
    await send(events / marks);
    await sleep(2000);
    console.log('MARK ' + m + ' ' + Math.round((performance.now() - started) / 1000));
    await sleep(1000);
  }}
  await window.skarvel.emit('bench-report', null);
  console.log('DONE');
}}
let started = false;
window.skarvel.listen('bench-ready', (name) => {{
  seen.add(name);
  if (seen.size === pages && !started) {{
    started = true;
    console.log('DRIVER-READY');
    run();
  }}
}}).ready.then(async () => {{
  while (!started) {{
    window.skarvel.emit('bench-hello', null);
    await sleep(500);
  }}
}});
</script>"""

LISTENER_PAGES = ["renderer/index.html", "overlay/minimap.html", "overlay/coords.html", "overlay/stats.html",
                  "overlay/tabbtn.html"]


def event_pages(listen, warmup, events, marks, rate):
    pages = {path: LISTENER.format(name=path, listen="true" if listen else "false") for path in LISTENER_PAGES}
    # The gate window drives, and listens too when the others do.
    driver = DRIVER.format(pages=len(LISTENER_PAGES), warmup=warmup, events=events, marks=marks, rate=rate)
    if listen:
        driver = driver.replace("<script>", "<script>\nlet got = 0;\nwindow.skarvel.listen('bench-tick', () => { got += 1; });\n"
                                "window.skarvel.listen('bench-report', () => console.log('GOT ' + got + ' ' + location.pathname));", 1)
    pages["abertura/index.html"] = driver
    return pages


def event_run(listen, events, marks, rate, warmup=600):
    windows = len(LISTENER_PAGES) + 1
    with Desktop() as desk:
        app = desk.start_app(resources=event_pages(listen, warmup, events, marks, rate))
        app.wait_line("DRIVER-READY", timeout=60)
        samples = []
        for m in range(marks + 1):
            line = app.wait_line(rf"MARK {m}\b", timeout=600)
            samples.append((line, sample(app)))
        app.wait_line("DONE", timeout=60)
        if listen:
            wait_for(lambda: sum("GOT " in line for line in list(app.lines)) >= windows, 30, "missing counts")
        counts = [line.split("GOT ")[1] for line in app.lines if "GOT " in line]
        got = sum(int(text.split()[0]) for text in counts)
        seconds = int(samples[-1][0].split()[-1]) if marks else 0
    first, last = samples[0][1], samples[-1][1]
    return {
        "events": events,
        "deliveries": events * windows if listen else 0,
        # Counted by the pages, warm-up included.
        "received": got, "counts": counts, "expected": (warmup + events) * windows if listen else 0,
        "seconds": seconds,
        "program_start": first["program"], "program_growth": last["program"] - first["program"],
        "web_start": first["web"], "web_growth": last["web"] - first["web"],
        "web_processes": last["web_processes"],
        "series": [(s["program"], s["web"]) for _, s in samples],
    }


# --- reloads ---

RELOADER = """<script>
(() => {{
  const n = Number(sessionStorage.getItem('bench-reloads') || '0');
  console.log('RELOADED ' + n);
  if (n >= {total}) return;
  sessionStorage.setItem('bench-reloads', String(n + 1));
  setTimeout(() => location.reload(), {settle});
}})();
</script>"""

TRIVIAL_MAIN = "<!doctype html><meta charset=\"utf-8\"><title>Skarvel</title><p>main</p>"


def reload_resources(root, real_pages, total, settle_ms):
    """The program's own pages (or a trivial main page), with the main page
    reloading itself `total` times."""
    target = root / ("real" if real_pages else "trivial")
    shutil.copytree(HERE.parent / "renderer", target, symlinks=False)
    (target / "renderer").symlink_to(".")
    main = target / "index.html"
    text = main.read_text(encoding="utf-8") if real_pages else TRIVIAL_MAIN
    main.unlink()
    main.write_text(text + RELOADER.format(total=total, settle=settle_ms), encoding="utf-8")
    return target


def reload_run(real_pages, reloads, warmup=5, settle_ms=1500, every=10):
    total = warmup + reloads
    with Desktop() as desk:
        resources = reload_resources(desk.root, real_pages, total, settle_ms)
        app = desk.start_app(resources=resources)
        app.wait_line(rf"RELOADED {warmup}\b", timeout=120)
        time.sleep(settle_ms / 2000)
        first = sample(app)
        series = [first]
        for done in range(every, reloads + 1, every):
            app.wait_line(rf"RELOADED {warmup + done}\b", timeout=60 + every * (settle_ms / 1000 + 5))
            time.sleep(settle_ms / 2000)
            series.append(sample(app))
        last = series[-1]
    return {"reloads": reloads, "web_start": first["web"], "web_growth": last["web"] - first["web"],
            "web_peak": max(s["web"] for s in series) - first["web"],
            "program_growth": last["program"] - first["program"], "web_processes": last["web_processes"],
            "series": [s["web"] for s in series]}


def mib(value):
    return f"{value / MIB:+.2f}" if value else "+0.00"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--deliveries", type=int, default=100_000,
                        help="page deliveries in the listening run (default 100000)")
    parser.add_argument("--rate", type=int, default=130,
                        help="events a second, 0 for as fast as the program takes them (default 130)")
    parser.add_argument("--reloads", type=int, default=40, help="measured main-page reloads (default 40)")
    parser.add_argument("--skip-events", action="store_true")
    parser.add_argument("--skip-reloads", action="store_true")
    args = parser.parse_args()
    windows = len(LISTENER_PAGES) + 1
    marks = 5
    events = max(args.deliveries // windows // marks, 2) * marks

    if not args.skip_events:
        print(f"events: {events} emits of 2 KiB at {args.rate or 'full'}/s, {windows} windows", flush=True)
        for listen in (False, True):
            r = event_run(listen, events, marks=marks, rate=args.rate)
            label = f"{windows} listening pages" if listen else "no listener (reference)"
            print(f"  {label:26} deliveries {r['deliveries']:>7}  {r['seconds']:>4} s  "
                  f"program {r['program_start'] / MIB:7.1f} MiB {mib(r['program_growth'])} MiB  "
                  f"web process {r['web_start'] / MIB:7.1f} MiB {mib(r['web_growth'])} MiB  "
                  f"({r['web_processes']} web process)", flush=True)
            if r["received"] != r["expected"]:
                print(f"    the pages received {r['received']} of {r['expected']} deliveries: "
                      + ", ".join(r["counts"]), flush=True)
            print("    series (program, web) MiB: " +
                  " ".join(f"({p / MIB:.1f}, {w / MIB:.1f})" for p, w in r["series"]), flush=True)
    if not args.skip_reloads:
        print(f"reloads of the main page: {args.reloads}", flush=True)
        for real in (False, True):
            r = reload_run(real, args.reloads)
            label = "program's pages" if real else "trivial main page (reference)"
            print(f"  {label:30} web process {r['web_start'] / MIB:7.1f} MiB "
                  f"{mib(r['web_growth'])} MiB, {r['web_growth'] / r['reloads'] / MIB:+.3f} MiB per reload  "
                  f"program {mib(r['program_growth'])} MiB  ({r['web_processes']} web process)", flush=True)
            print(f"    web process every 10 reloads, MiB: " + " ".join(f"{w / MIB:.1f}" for w in r["series"]),
                  flush=True)


if __name__ == "__main__":
    main()
