"""The translucent overlay cards over the fake game look the same after a
thousand live updates as after the first: a card's pixels, once it shows
again what it showed first, match the first screenshot within rounding, for
the minimap, the coordinates and the statistics."""

import json
import os
import time
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S, make_steam_tree, start_fake_game, wait_for
from harness.shots import differing_pixels, settled_screenshot

try:
    from harness.maker_service import MakerService, Unavailable
except ImportError:  # a build without the gate's local service
    MakerService = None

RENDERER = Path(__file__).resolve().parents[2] / "renderer"
SHOTS = Path(os.environ.get("SKARVEL_BUILD_DIR", ".")) / "page-shots"
LABELS = ("minimap", "coords", "stats")

# The main page plays the live events into the overlays, as the program's
# copies reach them. Update 0 is shown first and again as the 1000th; in
# between, 998 others change every text, the arrow and the bars. While it
# waits for the test, it repeats the update it stands at, so nothing goes
# stale. The test says "go" by putting a file beside the pages.
DRIVER = """
const api = window.skarvel;
const coord = (i) => ({ x: 123456 + (i % 7) * 13, y: -65432 - (i % 5) * 11, alt: 5000 + (i % 3) * 100,
                        yaw: i === 0 ? 30 : (30 + i * 7) % 360 });
const giro = (i) => ({ y: coord(i).yaw, v: 0, m: true, t: i, qa: false });
const dino = (i) => ({ species: 'Stegosaurus', server: 'Test server', lidoEm: 0,
  stats: ['health', 'stamina', 'hunger', 'thirst', 'growth'].map((key, k) => ({ key, value: 0.3 + ((i * 13 + k * 17) % 60) / 100 })) });
const send = (i) => {
  api.emit('coord-update:minimap', coord(i));
  api.emit('giro-yaw:minimap', giro(i));
  api.emit('coord-update:coords', coord(i));
  api.emit('dino-update:stats', dino(i));
};
const exists = async (name) => {
  try {
    return (await (await fetch('/' + name, { cache: 'no-store' })).text()).trim() === 'go';
  } catch {
    return false;
  }
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function hold(i, until) {
  while (!(await exists(until))) {
    send(i);
    await sleep(400);
  }
}
(async () => {
  console.log('DRIVER READY');
  await hold(-1, 'go-first');
  send(0);
  console.log('SENT 1');
  await hold(0, 'go-more');
  for (let i = 1; i < 999; i += 1) {
    send(i);
    await sleep(8);
  }
  send(0);
  console.log('SENT 1000');
  await hold(0, 'go-end');
})();
"""


# In each overlay page: says when update 0 has been painted, first and again
# after the others (two animation frames after the page heard it; a loaded
# machine may take seconds to get there).
PROBE = """
const id = new URLSearchParams(location.search).get('id');
const event = id === 'stats' ? 'dino-update' : 'coord-update';
const isFirst = (p) => id === 'stats'
  ? Math.abs(p.stats[0].value - 0.3) < 1e-9 && Math.abs(p.stats[1].value - 0.47) < 1e-9
  : p.x === 123456 && p.y === -65432 && p.alt === 5000;
const painted = (line) => requestAnimationFrame(() => requestAnimationFrame(() => console.log(line)));
let shown = 0, other = false;
window.skarvel.listen(`${event}:${id}`, (p) => {
  if (!isFirst(p)) {
    other = true;
  } else if (shown === 0 || (shown === 1 && other)) {
    shown += 1;
    painted(`SHOWN ${shown} ${id}`);
  }
});
"""


def policy():
    return {"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784", "jogo_testadas": ["0.21.784"],
            "rev": 1, "intervalo_arquivo_s": 30}


def pages(root):
    root.mkdir()
    for child in RENDERER.iterdir():
        if child.name != "index.html" and child.name not in LABELS:
            (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(".")
    (root / "driver.js").write_text(DRIVER)
    (root / "probe.js").write_text(PROBE)
    tag = '<script type="module" src="/driver.js"></script></body>'
    (root / "index.html").write_text((RENDERER / "index.html").read_text().replace("</body>", tag))
    for label in LABELS:
        (root / label).mkdir()
        for item in (RENDERER / label).iterdir():
            if item.name != "index.html":
                (root / label / item.name).symlink_to(item)
        page = (RENDERER / label / "index.html").read_text()
        (root / label / "index.html").write_text(page.replace("</body>", tag.replace("driver", "probe")))
    return root


@unittest.skipIf(MakerService is None, "built without the maker's local service")
class OverlayCards(unittest.TestCase):
    def test_cards_look_the_same_after_a_thousand_updates(self):
        deadline = time.monotonic() + 90
        while True:  # another test may hold the service's port for a while
            try:
                service = MakerService(policy())
                break
            except Unavailable as why:
                if "taken" not in str(why) or time.monotonic() > deadline:
                    raise
        SHOTS.mkdir(parents=True, exist_ok=True)
        with service, Desktop() as desk:
            tree = make_steam_tree(desk.env["HOME"])
            settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
            settings.mkdir(parents=True)
            (settings / "settings.json").write_text(json.dumps({"lang": "en"}))
            game = start_fake_game(desk, prefix=tree.local_app_data)
            root = pages(desk.root / "pages")
            app = desk.start_app(resources=root)
            game.open_window(1920, 1080, 0, 0, borderless=True)
            game.fill((200, 180, 60))  # a bright scene, where darkening shows most
            game.focus()
            wait_for(lambda: "liberado na abertura em" in desk.log_text(), 60, "the gate did not pass")
            # The gate's pass shows the main window; the game in front again shows the overlays.
            # (The gate window, also called so, may be closing meanwhile: a
            # window gone while measured is left out.)
            shown = []
            wait_for(lambda: shown.extend(desk.windows("^Skarvel$", visible=True, size=(1180, 760))) or shown,
                     STARTUP_S, "the main window did not show")
            main = shown[0]
            wait_for(lambda: int(desk.xdotool("getactivewindow").strip() or 0) == main, 15,
                     "the main window did not take the focus")
            game.focus()
            ids = {label: desk.wait_window(f"^{label}$", visible=False) for label in LABELS}
            wait_for(lambda: all(desk.is_viewable(w) for w in ids.values()), 20, "the overlays did not show")
            app.wait_line("DRIVER READY", timeout=STARTUP_S)

            geometry = {label: desk.geometry(w) for label, w in ids.items()}

            def settled_shot(name):
                """A screenshot once the overlays stopped changing (the update repeats meanwhile)."""
                shot = settled_screenshot(desk, SHOTS / name, geometry.values())
                self.assertTrue(all(desk.is_viewable(w) for w in ids.values()), "an overlay hid")
                return shot

            (root / "go-first").write_text("go")
            app.wait_line("SENT 1$", timeout=60)
            for label in LABELS:
                app.wait_line(f"SHOWN 1 {label}$", timeout=60)
            first = settled_shot("cards-after-1-update.png")
            (root / "go-more").write_text("go")
            app.wait_line("SENT 1000$", timeout=120)
            for label in LABELS:
                app.wait_line(f"SHOWN 2 {label}$", timeout=120)
            last = settled_shot("cards-after-1000-updates.png")
            (root / "go-end").write_text("go")
            for label in LABELS:
                with self.subTest(overlay=label):
                    # Rounding leaves a few anti-aliased edges of scaled bars apart;
                    # a card that darkens where its text changed differs by thousands.
                    x, y, w, h = geometry[label]
                    self.assertLess(differing_pixels(first, last, geometry[label]), w * h // 200)


if __name__ == "__main__":
    unittest.main()
