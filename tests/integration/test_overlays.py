"""The overlays over the fake game, as a player meets them, on a desktop of two
monitors with a window manager and a compositor, the gate passed through the
maker's local service: the gate window of a program the player starts opens
with the focus; once the gate passed the overlays show, whichever window is
in front, on the game's monitor at their corners, let clicks through to the
game and stay when another window comes in front (only "game-focus" changes);
they follow the game to the other monitor ("monitor-jogo");
in arrange mode the user drags one and its place is saved; every event reaches
the pages under the names they listen to; and with "autoGame" on, closing the
game while the main window is hidden ends the program with 0."""

import json
import os
import socket
import sys
import time
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S, make_steam_tree, start_fake_game, wait_for
from harness.fake_game import close_window_tool

try:
    from harness.maker_service import MakerService, Unavailable
except ImportError:  # a build without the gate's local service
    MakerService = None

RENDERER = Path(__file__).resolve().parents[2] / "renderer"
SHOTS = Path(os.environ.get("SKARVEL_BUILD_DIR", ".")) / "page-shots"
MARGIN = 8  # every overlay page asks for 8 px around its card

# Every page reports the events it hears, under the names it listens to.
PROBE = """
const api = window.skarvel;
const parts = location.pathname.split('/').filter(Boolean);
const folder = parts.length > 1 ? parts[parts.length - 2] : '';
const id = ['minimap', 'coords', 'stats'].includes(folder) ? folder : 'main';
const names = [`coord-update:${id}`, `dino-update:${id}`, 'theme-update', 'opacity-update', 'game-focus',
               'jogo-estado', 'monitor-jogo', 'displays-update', 'coord-update', 'dino-update'];
for (const name of names) {
  api.listen(name, (p) => console.log(`HEARD ${id} ${name} ${JSON.stringify(p)}`));
}
if (id === 'main') {
  // The test drives the program's commands through three buttons it clicks
  // in the main window's top-left corner.
  const keys = {
    F6: async () => api.invoke('arrange_mode', { on: true }),
    F7: async () => {
      await api.invoke('arrange_mode', { on: false });
      await api.invoke('save_layout');
      console.log('LAYOUT ' + JSON.stringify((await api.invoke('get_settings')).layout));
    },
    F8: async () => api.invoke('show_display', { id: 'coords', on: true }),
  };
  const bar = document.createElement('div');
  bar.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;display:flex';
  for (const key of Object.keys(keys)) {
    const button = document.createElement('button');
    button.textContent = key;
    button.style.cssText = 'width:40px;height:30px;margin:0;padding:0';
    button.addEventListener('click', () => keys[key]().then(() => console.log('DONE ' + key),
                                                           (err) => console.log('FAILED ' + err)));
    bar.append(button);
  }
  document.body.append(bar);
}
"""


def policy():
    return {"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784", "jogo_testadas": ["0.21.784"],
            "rev": 1, "intervalo_arquivo_s": 30}


def pages(root):
    """The real pages, each with the probe."""
    root.mkdir()
    probed = {"index.html", "minimap", "coords", "stats"}
    for child in RENDERER.iterdir():
        if child.name not in probed:
            (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(".")
    (root / "probe.js").write_text(PROBE)
    tag = '<script type="module" src="/probe.js"></script></body>'
    (root / "index.html").write_text((RENDERER / "index.html").read_text().replace("</body>", tag))
    for label in ("minimap", "coords", "stats"):
        (root / label).mkdir()
        for item in (RENDERER / label).iterdir():
            if item.name != "index.html":
                (root / label / item.name).symlink_to(item)
        page = (RENDERER / label / "index.html").read_text()
        (root / label / "index.html").write_text(page.replace("</body>", tag))
    return root


def maker_service():
    """The maker's service, waiting a while for its port when another test holds it."""
    deadline = time.monotonic() + 90
    while True:
        try:
            return MakerService(policy())
        except Unavailable as why:
            if "taken" not in str(why) or time.monotonic() > deadline:
                raise


class Overlays(unittest.TestCase):
    def test_overlays_follow_the_game(self):
        service = maker_service()
        SHOTS.mkdir(parents=True, exist_ok=True)
        with service, Desktop(screen="3200x1080x24") as desk:
            # Two monitors side by side: A (primary) 1920x1080, B 1280x1024.
            desk.run("xrandr", "--setmonitor", "A", "1920/508x1080/286+0+0", "screen")
            desk.run("xrandr", "--setmonitor", "B", "1280/338x1024/270+1920+0", "none")
            self.assertIn("Monitors: 2", desk.run("xrandr", "--listmonitors"))

            tree = make_steam_tree(desk.env["HOME"])
            settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
            settings.mkdir(parents=True)
            (settings / "settings.json").write_text(json.dumps({"autoGame": True, "lang": "en"}))

            game = start_fake_game(desk, prefix=tree.local_app_data)
            game.settings("[/Script/TheIsle.TIGameUserSettings]\r\nFullscreenMode=1\r\n")
            game_window = game.open_window(1920, 1080, 0, 0, borderless=True)
            game.fill((40, 70, 50))
            game.focus()
            # In front before the program starts: with no window focused, the
            # window manager would give the focus to the next one that maps.
            wait_for(lambda: int(desk.run("xdotool", "getactivewindow", check=False).strip() or 0) == game_window, 15,
                     "the game did not take the focus")

            # The policy answers slowly, so the gate window is up long enough to be seen in front.
            service.set_misbehave({"politica": {"atraso_ms": 3000}})
            app = desk.start_app(resources=pages(desk.root / "pages"))

            def heard(label, name):
                marker = f"HEARD {label} {name} "
                return [json.loads(l.split(marker, 1)[1]) for l in list(app.lines) if marker in l]

            def active():
                return int(desk.run("xdotool", "getactivewindow", check=False).strip() or 0)  # 0: none for a moment

            # The gate window (360x440; the main window shares its title and
            # shows once the gate passes) opens with the focus: the player
            # has just asked for the program.
            wait_for(lambda: active() in desk.windows("^Skarvel$", visible=True, size=(360, 440)), STARTUP_S,
                     lambda: f"the gate window did not take the focus (active {active()}):\n" + desk.log_text())
            wait_for(lambda: "liberado na abertura em" in desk.log_text(), STARTUP_S,
                     lambda: "the gate did not pass:\n" + desk.log_text())
            service.set_misbehave({})

            # The gate's pass shows the main window, which takes the focus,
            # and the overlays, which show whoever has the focus.
            def main_windows():
                return desk.windows("^Skarvel$", visible=True, size=(1180, 760))

            # The list that showed it: a second listing can come back empty when
            # the gate window closes while it runs.
            main = wait_for(main_windows, 20, "the main window did not show")[0]
            ids = {label: desk.wait_window(f"^{label}$", visible=False) for label in ("minimap", "coords", "stats")}
            wait_for(lambda: active() == main, 15, "the main window did not take the focus")
            wait_for(lambda: all(desk.is_viewable(w) for w in ids.values()), 15,
                     "the overlays did not show beside the main window")

            # The game in front: the overlays on its monitor, at their corners.
            game.focus()
            # Each page asks for its margins on its own once it has loaded,
            # which a busy machine may not have done yet: wait for all three.
            corners = {"stats": (10 - MARGIN, 46 - MARGIN), "minimap": (1920 - 316 - MARGIN, 10 - MARGIN),
                       "coords": (1920 - 592 - MARGIN, 10 - MARGIN)}
            for label, corner in corners.items():
                wait_for(lambda: desk.geometry(ids[label])[:2] == corner, STARTUP_S,
                         lambda: f"{label} not at its corner: {desk.geometry(ids[label])}")
            for w in ids.values():
                self.assertIn("Override Redirect State: yes", desk.run("xwininfo", "-id", str(w)))
            wait_for(lambda: True in heard("stats", "game-focus"), 10, "the stats page did not hear game-focus")
            time.sleep(1)
            desk.screenshot(SHOTS / "overlays-over-game-monitor-a.png")

            # A click on an overlay reaches the game beneath it.
            x, y, w, h = desk.geometry(ids["stats"])
            before = len(game.clicks())
            desk.click(x + w // 2, y + h // 2)
            wait_for(lambda: len(game.clicks()) > before, 10, "the click did not reach the game")
            self.assertEqual(game.clicks()[-1][3:], (x + w // 2, y + h // 2))

            # The game moves to monitor B: "monitor-jogo" 1, the overlays follow.
            game.move_resize(1920, 0, 1280, 1024)
            wait_for(lambda: 1 in heard("main", "monitor-jogo"), 15, "no monitor-jogo 1")
            wait_for(lambda: desk.geometry(ids["stats"])[:2] == (1920 + 10 - MARGIN, 46 - MARGIN), 10,
                     f"stats did not follow: {desk.geometry(ids['stats'])}")
            self.assertEqual(desk.geometry(ids["minimap"])[:2], (1920 + 1280 - 316 - MARGIN, 10 - MARGIN))
            self.assertEqual(json.loads((settings / "settings.json").read_text())["lastGameMonitor"], 1)
            time.sleep(1)
            desk.screenshot(SHOTS / "overlays-over-game-monitor-b.png")

            # Another window in front: the pages hear that the game lost the
            # focus (they draw less often), and the overlays stay on screen.
            other = desk.start_program("xmessage", "-geometry", "300x100+200+200", "another window")
            other_id = desk.wait_window("^xmessage$")
            focus_heard = len(heard("stats", "game-focus"))
            desk.xdotool("windowactivate", "--sync", str(other_id))
            wait_for(lambda: False in heard("stats", "game-focus")[focus_heard:], 10,
                     "the stats page did not hear the game lose the focus")
            self.assertTrue(all(desk.is_viewable(w) for w in ids.values()), "an overlay hid")
            other.stop()

            # Every event the program sent reached the pages under their names.
            # The first jogo-estado may go out before the hidden overlay's page
            # listens (it asks for the state itself then), so change the mode now.
            game.settings("[/Script/TheIsle.TIGameUserSettings]\r\nFullscreenMode=2\r\n")
            wait_for(lambda: {"existe": True, "jogo": True, "modo": 2} in heard("stats", "jogo-estado"), 10,
                     "the stats page did not hear jogo-estado")
            self.assertFalse(heard("stats", "coord-update:minimap"))
            mx, my = desk.geometry(main)[:2]

            def press(key):
                desk.click(mx + 20 + 40 * ["F6", "F7", "F8"].index(key), my + 15)

            desk.xdotool("windowactivate", "--sync", str(main))
            press("F8")
            app.wait_line(r"DONE F8$")
            wait_for(lambda: heard("coords", "theme-update") and heard("coords", "opacity-update"), 10,
                     "the coords page did not hear its look")
            self.assertEqual(heard("coords", "opacity-update")[-1], 1.0)
            self.assertFalse(heard("stats", "theme-update"), "another overlay's look reached stats")

            # Arrange mode: over the main window, a drag moves an overlay.
            press("F6")
            app.wait_line(r"DONE F6$")
            self.assertTrue(desk.is_viewable(ids["stats"]), "stats is not on screen")
            x, y, w, h = desk.geometry(ids["stats"])
            desk.xdotool("mousemove", str(x + 60), str(y + 60))
            time.sleep(0.3)
            desk.xdotool("mousedown", "1")
            time.sleep(0.5)
            for step in range(1, 6):
                desk.xdotool("mousemove", str(x + 60 + 40 * step), str(y + 60 + 30 * step))
                time.sleep(0.1)
            # Like a player, the button stays down until the overlay has followed.
            wait_for(lambda: desk.geometry(ids["stats"])[:2] == (x + 200, y + 150), 10,
                     lambda: f"the drag did not move stats: {desk.geometry(ids['stats'])} from {(x, y)}")
            desk.xdotool("mouseup", "1")
            time.sleep(0.3)
            self.assertEqual(desk.geometry(ids["stats"])[:2], (x + 200, y + 150), "the release moved stats")
            press("F7")
            layout = json.loads(app.wait_line(r"LAYOUT ").split("LAYOUT ", 1)[1])
            # Saved relative to the overlays' monitor (B), where the content sits.
            self.assertEqual(layout["stats"], {"x": x + 200 + MARGIN - 1920, "y": y + 150 + MARGIN})
            self.assertEqual(json.loads((settings / "settings.json").read_text())["layout"]["stats"],
                             layout["stats"])

            # autoGame on, the main window hidden, the game closes: the program ends with 0.
            desk.run(close_window_tool(), str(main))
            wait_for(lambda: not desk.is_viewable(main), 10, "the main window did not hide")
            game.request_close()
            game.wait_exit()
            self.assertEqual(app.wait_exit(timeout=20), 0)


if __name__ == "__main__":
    # The overlays show only once the gate passed, which takes the maker's service.
    if MakerService is None or not os.environ.get("MAKER_SERVICE"):
        print("skipped: this build has no local maker service")
        sys.exit(77)
    unittest.main()
