"""The game's map screen with the fake game, the gate passed and positions
arriving from the game's traffic through the capture helper in a network
namespace: the map screen (pointer shown) brings "tab-jogo" and the button
over the game's tab bar, and its printed coordinates are read even under a
window that covers them on the screen; a click on the button opens the map panel, which
takes the input focus; a click on the game closes it. Then the game prints
coordinates 30 m away from the tracked position while the traffic holds a
second, steady position near them: the tracking is corrected, and the
position the pages hear from then on is that one. Each step leaves a
screenshot in the build's screenshot folder."""

import json
import os
import re
import sys
import time
import unittest
from pathlib import Path

from harness import Desktop, NetNamespace, STARTUP_S, game_scene, start_fake_game, wait_for
from harness.game_packets import player_stream
from test_overlays import policy
from test_positions_from_game_traffic import SessionBusInside

try:
    from harness.maker_service import MakerService
except ImportError:  # a build without the gate's local service
    MakerService = None

RENDERER = Path(__file__).resolve().parents[2] / "renderer"
SHOTS = Path(os.environ.get("SKARVEL_BUILD_DIR", ".")) / "page-shots"

# The tracked player, and where the map screen later says the player is: 30 m
# east. The second position in the traffic lies 4 m from what the map says.
# Printed numbers are also read with the decimal point moved (-1,000.5 gives
# -100.05 and -10.005 too): every such reading of the printed place lies 30 m
# or more from the tracked one, so none of them confirms it. Each component
# stays below 5242.88, which the packets' 20-bit fields hold.
TRACKED = (-4000.5, 3000.5)
PRINTED = (TRACKED[0] + 3000, TRACKED[1])
OTHER = (PRINTED[0], PRINTED[1] + 400)
ALT = 50.0
INTERVAL_MS = 50
BUTTON = (302, 989, 260, 66)  # over a 1920 x 1080 game at (0, 0)
GAME_MAP_COLOUR = (0x14, 0x1a, 0x1c)  # the map screen's ground as game-scene paints it
# Over the two printed lines (from x 970, baselines at y 143 and 167), as one
# of the program's overlays may lie over the game.
COVER = (940, 110, 400, 80)
COVER_COLOUR = (0x30, 0x30, 0x30)

# The main page reports the positions it hears; the panel's page what it is
# told and the keys it receives.
PROBE = """
const api = window.skarvel;
if (location.pathname.includes('/mapajogo/')) {
  document.addEventListener('keydown', (e) => {
    console.log('PANELKEY ' + e.key);
    // F8: the page closes the panel and stays busy, so the keydown comes back
    // unhandled only once the panel has hidden.
    if (e.key === 'F8') {
      api.invoke('mapajogo_fechar');
      for (const until = Date.now() + 1000; Date.now() < until;);
      console.log('PANELBUSYDONE');
    }
  });
  api.listen('coord-update:mapajogo', (p) => console.log('PANELCOORD ' + JSON.stringify(p)));
  api.listen('mapajogo', (p) => console.log('PANEL ' + JSON.stringify(p))).ready.then(() => console.log('PANELREADY'));
} else if (new URLSearchParams(location.search).get('painel') !== '1') {
  api.listen('coord-update', (p) => console.log('COORD ' + JSON.stringify(p)));
}
"""
TAG = '<script type="module" src="/probe.js"></script>'
# The player's own choice of the button's width, as the main window's
# setting leaves it in the pages' storage: the button is then 260 wide
# whatever the width of its text in this desktop's fonts.
WIDTH_CHOICE = "<script>localStorage.setItem('skarvel.tabbtnLargura', '260');</script>"


def pages(root):
    """The real pages, with the probe in the main page and the panel, and the button's width chosen."""
    root.mkdir()
    own = {"index.html", "tabbtn", "mapajogo"}
    for child in RENDERER.iterdir():
        if child.name not in own:
            (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(".")
    (root / "probe.js").write_text(PROBE)
    (root / "index.html").write_text((RENDERER / "index.html").read_text().replace("</body>", TAG + "</body>"))
    for folder, inject in (("tabbtn", ("<head>", "<head>" + WIDTH_CHOICE)), ("mapajogo", ("</body>", TAG + "</body>"))):
        (root / folder).mkdir()
        for item in (RENDERER / folder).iterdir():
            if item.name != "index.html":
                (root / folder / item.name).symlink_to(item)
        page = (RENDERER / folder / "index.html").read_text()
        assert inject[0] in page, f"{folder}/index.html has no {inject[0]}"
        (root / folder / "index.html").write_text(page.replace(*inject, 1))
    return root


def said(app, word):
    """The JSON values a page logged after `word`, in order."""
    found = (re.search(r"\b" + word + r" (\{.*\}|null|true|false)$", line) for line in list(app.lines))
    return [json.loads(m.group(1)) for m in found if m]


OVERLAYS = ("minimap", "coords", "stats")


def overlaps(a, b):
    """Whether two (x, y, width, height) rectangles share a pixel."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def x_window(desk, *args):
    """A window id xdotool reports (0: none)."""
    out = desk.run("xdotool", *args, check=False).strip()
    return int(out) if out.isdigit() else 0


def active_window(desk):
    """The window the window manager made active (_NET_ACTIVE_WINDOW)."""
    return x_window(desk, "getactivewindow")


def input_focus(desk):
    """The top-level window holding the X input focus, where keys go."""
    return x_window(desk, "getwindowfocus")


class MapScreenSession:
    """A desktop with the fake game in front (`game_size`, 1920 x 1080 unless
    told, at 0, 0, borderless),
    its position traffic going out through a network namespace, and the
    program inside the namespace past the gate: started with the game as the
    launcher starts it, or (`show_main`) as the player starts it, which shows
    the main window once the gate passed."""

    def __init__(self, test, show_main=False, wm="openbox", game_size=(1920, 1080)):
        self.test = test
        self.show_main = show_main
        self.wm = wm
        self.game_size = game_size

    def __enter__(self):
        SHOTS.mkdir(parents=True, exist_ok=True)
        self._stack = []
        try:
            return self._start()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise

    def _start(self):
        self.ns = self._enter(NetNamespace())
        self.desk = desk = self._enter(Desktop(wm=self.wm))
        self.bus = self._enter(SessionBusInside(self.ns, desk.env))
        self._enter(MakerService(policy(), wrap=self.ns.wrap))
        settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
        settings.mkdir(parents=True)
        (settings / "settings.json").write_text(json.dumps({"lang": "en"}))

        # A normal player's game holds no capabilities (the helper, which
        # gives its own up, could not read a root game's sockets).
        self.game = game = start_fake_game(desk, wrap=[*self.ns.wrap, "setpriv", "--bounding-set=-all"])
        self.game_window = game.open_window(*self.game_size, 0, 0, borderless=True)
        # Screen places below are the game's client area's, from the screen's corner.
        wait_for(lambda: desk.geometry(self.game_window) == (0, 0, *self.game_size), 15,
                 f"the game is not at 0, 0: {desk.geometry(self.game_window)}")
        game.fill(GAME_MAP_COLOUR)
        game.focus()
        # In front before the program starts: with no window focused, the
        # window manager would give the focus to the next one that maps.
        wait_for(lambda: active_window(desk) == self.game_window, 15, "the game did not take the focus")
        self.port = game.udp_bind(0)
        self.streams_started = time.monotonic()
        # Five minutes of the player standing (longer than a test may run),
        # the game clock running with the wall clock.
        game.udp_send((self.ns.peer_address, 9), player_stream(6000, INTERVAL_MS, *TRACKED, ALT, first_clock=10.0),
                      interval_ms=INTERVAL_MS, from_port=self.port)

        args = () if self.show_main else ("--com-jogo",)
        self.app = self.desk.start_app(*args, resources=pages(desk.root / "pages"), wrap=self.ns.wrap,
                                       env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        wait_for(lambda: "liberado na abertura em" in desk.log_text(), STARTUP_S,
                 lambda: "the gate did not pass:\n" + self.log())
        wait_for(lambda: self.coords(), STARTUP_S, lambda: "no position reached the main page:\n" + self.log())
        return self

    def _enter(self, context):
        value = context.__enter__()
        self._stack.append(context)
        return value

    def __exit__(self, *exc):
        while self._stack:
            self._stack.pop().__exit__(*exc)
        return False

    # --- what the program says ---

    def log(self):
        """The program's log, and the last positions the main page heard, for a failure's message."""
        heard = self.coords()
        return self.desk.log_text()[-4000:] + f"\n{len(heard)} positions heard, the last: {heard[-3:]}"

    def coords(self):
        return said(self.app, "COORD")

    def wait_log(self, text, timeout, after=0):
        """Waits for `text` in the program's log past its first `after` characters; its position."""
        found = []

        def look():
            at = self.desk.log_text().find(text, after)
            found[:] = [at] if at >= 0 else []
            return bool(found)

        wait_for(look, timeout, lambda: f"no {text!r} in the log:\n" + self.log())
        return found[0]

    # --- the game ---

    def show_map_screen(self, x, y):
        """The game's map screen printing x, y, with the pointer shown as the game shows it there."""
        width, height = self.game_size
        self.game.show_picture(game_scene("map", width, height, x, y, self.desk.root / f"map-{width}-{x}-{y}.ppm"))
        self.game.pointer(hidden=False)

    def wait_button(self, place=BUTTON):
        """The button's window once it shows at its place over the tab bar."""
        button = self.desk.wait_window("^tabbtn$", visible=True, timeout=STARTUP_S)
        wait_for(lambda: self.desk.geometry(button) == place, 15,
                 lambda: f"the button is not at {place}: {self.desk.geometry(button)}")
        return button

    def click_button_for_panel(self, place=BUTTON):
        """Clicks the button at `place`; the panel's window once it shows."""
        desk = self.desk
        # The panel is built as soon as the map screen is seen; a click before
        # its page listens would open it without telling the page.
        self.app.wait_line(r"PANELREADY$", timeout=STARTUP_S)
        before = set(desk.windows("^Skarvel$", visible=True))
        # The panel is the new window of the program's name as large as the
        # game's middle (at full HD 1352 x 862 or, with the page's margin,
        # 1368 x 878): any from about two thirds of the game's size up.
        width, height = self.game_size
        large = lambda wh: wh[0] >= width * 0.65 and wh[1] >= height * 0.7
        new = []

        def shown():
            new[:] = set(desk.windows("^Skarvel$", visible=True, size=large)) - before
            return bool(new)

        # A player clicks again when the click did not take: on a loaded
        # machine the button may have hidden for a moment (no fresh position
        # for 3 s) just as it came, and the click went to the game beneath.
        # Only then: a click the button got may take long to answer, and a
        # second one would close the panel it opens.
        for attempt in range(3):
            self.wait_button(place)
            at, game_clicks = len(desk.log_text()), len(self.game.clicks())
            desk.click(place[0] + place[2] // 2, place[1] + place[3] // 2)
            opened = lambda: "painel aberto pelo botao" in desk.log_text()[at:] or shown()
            wait_for(lambda: opened() or len(self.game.clicks()) > game_clicks, STARTUP_S,
                     lambda: "the button did not answer:\n" + self.log())
            if opened():
                break
            if attempt == 2:
                raise AssertionError("three clicks on the button went to the game:\n" + self.log())
        wait_for(shown, STARTUP_S, lambda: "the map panel did not show; the program's windows: "
                 + repr([(w, desk.geometry(w, gone_ok=True), desk.is_viewable(w)) for w in desk.windows("^Skarvel$")])
                 + "\n" + self.log())
        self.test.assertEqual(len(new), 1, [desk.geometry(w, gone_ok=True) for w in new])
        panel = new[0]
        self.wait_log("painel aberto pelo botao", 10, at)
        return panel

    def overlays(self):
        """{name: window} of the three overlays, once each is on the screen (looked up once)."""
        if not getattr(self, "_overlays", None):
            self._overlays = {name: self.desk.wait_window(f"^{name}$", visible=True, timeout=15) for name in OVERLAYS}
        return self._overlays

    def stacking(self, windows):
        """{name: place} of named windows in the X server's stacking order
        (0 the lowest top-level window); a managed window counts by its
        window manager's frame, which is what the server stacks."""
        order = self.desk.stacking_order()
        return {name: order.index(top) if (top := self.desk.top_level(w)) in order else None
                for name, w in windows.items()}

    def wait_panel_over_overlays(self, panel, button, over=None):
        """Waits until the open panel lies over every overlay that shares a
        pixel with it (the window `over` too, when given) and the button
        over the panel; {name: place} in the stacking order."""
        rect = self.desk.geometry(panel)
        overlays = self.overlays()
        under = [n for n, w in overlays.items() if overlaps(self.desk.geometry(w), rect)]
        self.test.assertTrue(under, f"no overlay lies where the panel {rect} opened: nothing to cover")
        named = {"panel": panel, "button": button, **overlays, **({"over": over} if over else {})}
        seen = {}

        def right():
            seen.update(self.stacking(named))
            above = [seen["panel"]] + ([seen["over"]] if over else [])
            return (None not in seen.values() and all(seen[n] < min(above) for n in under)
                    and seen["button"] > seen["panel"])

        wait_for(right, 10, lambda: f"an overlay lies over the panel, or the panel over the button; "
                 f"{under} must lie under the panel at {rect}; stacking order {seen}")
        return seen

    def wait_panel_told(self, openings):
        """Waits until the panel's page heard of its opening number `openings` + 1; what it heard."""
        told = []

        def look():
            told[:] = [p for p in said(self.app, "PANEL") if p.get("aberto") is True]
            return len(told) > openings

        wait_for(look, 15, "the panel's page was not told it opened")
        return told[openings]

    def wait_key(self, key):
        """Waits until the panel's page received the key."""
        wait_for(lambda: any(line.endswith("PANELKEY " + key) for line in list(self.app.lines)), 10,
                 lambda: f"the key {key} did not reach the panel's page; {self.focus_now()}:\n" + self.log())

    def focus_now(self):
        def named(w):
            return f"{w} ({self.desk.run('xdotool', 'getwindowname', str(w), check=False).strip()!r})"

        return f"active {named(active_window(self.desk))}, input {named(input_focus(self.desk))}"

    def wait_focus(self, window, what):
        """The window manager made `window` active and the X input focus is in it."""
        wait_for(lambda: active_window(self.desk) == window and input_focus(self.desk) == window, 15,
                 lambda: f"{what} did not get the focus: {self.focus_now()}, wanted {window}:\n" + self.log())


@unittest.skipUnless(os.geteuid() == 0, "the capture needs root to make a network namespace")
class MapScreen(unittest.TestCase):
    def test_button_panel_and_position_correction_on_the_map_screen(self):
        with MapScreenSession(self) as s:
            desk, game, app = s.desk, s.game, s.app
            self.assertEqual({tuple(c.get(k) for k in ("x", "y")) for c in s.coords()}, {TRACKED})

            # The map screen at the tracked position: the bar is seen with
            # fresh positions, the button shows over it, and the printed
            # coordinates confirm the tracking, read from the game's own
            # pixels though a window lies over them on the screen.
            with desk.cover(*COVER, COVER_COLOUR):
                wait_for(lambda: desk.pixel(COVER[0] + 40, COVER[1] + 40) == COVER_COLOUR, 15,
                         "the window over the coordinates is not on the screen")
                s.show_map_screen(*TRACKED)
                s.wait_log("[tabbtn] tab-jogo=true", 30)
                button = s.wait_button()
                at = s.wait_log("posicao conferida: ", 30)
                self.assertEqual(desk.pixel(COVER[0] + 40, COVER[1] + 40), COVER_COLOUR,
                                 "the window over the coordinates went under the game")
            metres = float(re.match(r"[0-9.]+", desk.log_text()[at + len("posicao conferida: "):]).group(0))
            self.assertLess(metres, 1.0, "the printed coordinates were misread")
            time.sleep(0.5)  # the button's page paints
            desk.screenshot(SHOTS / "map-screen-1-button.png")

            # A click on the button: the panel over the game, told where the
            # button sits, with the input focus.
            panel = s.click_button_for_panel()
            s.wait_focus(panel, "the panel")
            opened = s.wait_panel_told(0)
            desk.xdotool("key", "F9")  # typed where the focus is
            s.wait_key("F9")
            px, py, pw, ph = desk.geometry(panel)
            self.assertTrue(0 <= px and 0 <= py and px + pw <= 1920 and py + ph <= 1080 and pw >= 1300 and ph >= 800,
                            f"the panel is not over the game: {(px, py, pw, ph)}")
            # The page asks for a 24 px margin once it runs; before that the panel opens with 16.
            self.assertIn(opened["origem"], ([302 + 130 - 284, 989 + 33 - 109], [302 + 130 - 276, 989 + 33 - 101]))
            self.assertTrue(desk.is_viewable(button), "the button hid under the open panel")
            # Its page paints the map over the game's own, with the position it hears.
            wait_for(lambda: desk.pixel(700, 600) != GAME_MAP_COLOUR, 20, "the panel's map did not paint")
            wait_for(lambda: TRACKED in [(c.get("x"), c.get("y")) for c in said(app, "PANELCOORD")], 15,
                     "the panel's map did not hear the position")
            desk.screenshot(SHOTS / "map-screen-2-panel.png")

            # A click on the game outside the panel closes it, and the game has the focus again.
            clicks = len(game.clicks())
            at = len(desk.log_text())
            desk.click(1800, 540)
            wait_for(lambda: not desk.is_viewable(panel), 15, lambda: "the panel did not close:\n" + s.log())
            s.wait_log("painel fechado", 10, at)
            s.wait_focus(s.game_window, "the game")
            self.assertGreater(len(game.clicks()), clicks, "the click did not reach the game")
            self.assertTrue(any(p == {"aberto": False} for p in said(app, "PANEL")), "the page was not told it closed")

            # A second player position in the traffic, steady, in a phase of
            # the game clock of its own (20 s off the tracked one's), so the
            # tracking leaves it alone. It comes at a third of the tracked
            # one's rate: a machine too busy to read for 2 s drops the lock,
            # and the lock then goes to the phase seen most, which must stay
            # the tracked player's for the map screen to have a fault to mend.
            clock = 10.0 + (time.monotonic() - s.streams_started) + 20.0
            game.udp_send((s.ns.peer_address, 9), player_stream(300, 3 * INTERVAL_MS, *OTHER, ALT, first_clock=clock),
                          interval_ms=3 * INTERVAL_MS, from_port=s.port)
            time.sleep(1.5)  # three of its packets over 0.8 s at least are in the history, none tracked
            before = len(s.coords())
            self.assertEqual({tuple(c.get(k) for k in ("x", "y")) for c in s.coords()}, {TRACKED},
                             "the tracking took the second position by itself")

            # The map screen now prints a place 30 m from the tracked one:
            # the tracking is corrected onto the traffic's position near it.
            at = len(desk.log_text())
            s.show_map_screen(*PRINTED)
            s.wait_log("posicao divergia 30 m: corrigida", 30, at)
            wait_for(lambda: any((c["x"], c["y"]) == OTHER for c in s.coords()[before:]), 15,
                     lambda: "the pages never heard the corrected position:\n" + s.log())
            after = [(c["x"], c["y"]) for c in s.coords()[before:]]
            switch = after.index(OTHER)
            self.assertEqual(set(after[:switch]), {TRACKED} if switch else set(), after)
            self.assertEqual(set(after[switch:]), {OTHER}, "the tracking went back after the correction")
            desk.screenshot(SHOTS / "map-screen-3-corrected.png")

    def test_button_and_panel_fit_every_game_size(self):
        # The button keeps the tab's proportions (k = height / 1080) below
        # 1080 lines too, smaller than the size it was built with; the panel
        # takes the game's middle with the 24 px margin its page asks for,
        # and the window manager is told that size. Open, the panel lies over
        # the overlays it meets (at full HD the minimap over its close
        # button, below that the statistics over its title) and under the
        # button; closed, the overlays are over the game again.
        sizes = {
            (1600, 900): ((252, 824, 217, 55), (226, 80, 1148, 740)),
            (1920, 1080): (BUTTON, (276, 101, 1368, 878)),
            (1280, 720): ((201, 659, 174, 44), (176, 59, 928, 601)),
        }
        with MapScreenSession(self, game_size=(1600, 900)) as s:
            desk = s.desk
            for size, (place, rect) in sizes.items():
                with self.subTest(game=size):
                    if size != s.game_size:
                        s.game.move_resize(0, 0, *size)
                        wait_for(lambda: desk.geometry(s.game_window) == (0, 0, *size), 15,
                                 lambda: f"the game is not {size}: {desk.geometry(s.game_window)}")
                        s.game_size = size
                    s.show_map_screen(*TRACKED)
                    s.wait_button(place)

                    panel = s.click_button_for_panel(place)
                    try:
                        wait_for(lambda: desk.geometry(panel) == rect, 15,
                                 lambda: f"the panel is not at {rect}: {desk.geometry(panel)}")
                        hints = desk.xprop(panel, "WM_NORMAL_HINTS")
                        for bound in ("minimum", "maximum"):
                            self.assertIn(f"{bound} size: {rect[2]} by {rect[3]}", hints)

                        # The open panel lies over the overlays, the button over it.
                        button = desk.wait_window("^tabbtn$", visible=True, timeout=15)
                        s.wait_panel_over_overlays(panel, button)
                        if size == (1920, 1080):
                            # A window that comes over them all, as the
                            # tooltip of the panel's close button does: the
                            # shell's keep-on-top check puts the button back
                            # over it, and leaves the overlays under the
                            # panel and under that window.
                            with desk.cover(0, 0, 1, 1, (0, 0, 0)) as tip:
                                def button_over_tip():
                                    seen = s.stacking({"button": button, "tip": tip.id})
                                    return seen["button"] > seen["tip"]

                                wait_for(button_over_tip, 10, "the button did not come back over a window above it")
                                s.wait_panel_over_overlays(panel, button, over=tip.id)
                    finally:
                        # A click on the game beside the panel closes it.
                        desk.click(size[0] - 10, size[1] // 2)
                        wait_for(lambda: not desk.is_viewable(panel), 15,
                                 lambda: "the panel did not close:\n" + s.log())
                    # Closed, it covers nothing: the overlays are kept over the game again.
                    shown = s.overlays()
                    order = {}

                    def over_game():
                        order.update(s.stacking({"game": s.game_window, **shown}))
                        return None not in order.values() and all(order[n] > order["game"] for n in OVERLAYS)

                    wait_for(over_game, 10, lambda: f"the overlays did not come back over the game: {order}")


if __name__ == "__main__":
    # The program passes its gate only with the maker's service.
    if MakerService is None or not os.environ.get("MAKER_SERVICE"):
        print("skipped: this build has no local maker service")
        sys.exit(77)
    unittest.main()
