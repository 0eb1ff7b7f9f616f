"""The gate window's card keeps its look where the desktop shows through
(its rounded corners and its shadow, over a bright backdrop) while it waits:
after its ring has turned and its countdown has run for a while, and after it
was minimised and brought back, those edges match the first screenshot."""

import unittest

from harness import Desktop, STARTUP_S, wait_for
from harness.shots import differing_pixels, settled_screenshot
from test_gate import pages
from test_overlay_cards import SHOTS

# Says each new countdown line the card shows.
PROBE = """
const meta = document.getElementById('meta');
let last = '';
new MutationObserver(() => {
  if (!meta.hidden && meta.textContent !== last) console.log('GATE-META ' + (last = meta.textContent));
}).observe(meta, {subtree: true, childList: true, characterData: true, attributes: true});
"""

SIZE = (360, 440)
EDGE = 20  # the card's margin and rounded corners, clear of its contents


def edges(x, y):
    """The window's see-through frame as (x, y, width, height) strips."""
    w, h = SIZE
    return [(x, y, w, EDGE), (x, y + h - EDGE, w, EDGE), (x, y, EDGE, h), (x + w - EDGE, y, EDGE, h)]


class GateCard(unittest.TestCase):
    def test_edges_keep_their_look_while_the_gate_waits(self):
        SHOTS.mkdir(parents=True, exist_ok=True)
        # No service on the gate's port: each check fails and the card counts
        # down to the next one, turning its ring.
        with Desktop() as desk, desk.cover(0, 0, 1920, 1080, (200, 180, 60), below=True):
            backdrop = desk.screenshot(SHOTS / "gate-backdrop.png")
            app = desk.start_app(resources=pages(desk.root / "pages", PROBE))
            wait_for(lambda: desk.windows("^Skarvel$", visible=True, size=SIZE), STARTUP_S,
                     "the gate window did not show")
            [gate] = desk.windows("^Skarvel$", visible=True, size=SIZE)
            strips = edges(*desk.geometry(gate)[:2])

            def settled_shot(name):
                """A screenshot once the edges stopped changing (the card's inside keeps turning)."""
                return settled_screenshot(desk, SHOTS / name, strips)

            def countdown_runs(lines):
                """Waits until the card has shown `lines` more countdown lines."""
                heard = lambda: sum("GATE-META " in line for line in list(app.lines))  # noqa: E731
                target = heard() + lines
                wait_for(lambda: heard() >= target, STARTUP_S, "the countdown stopped")

            countdown_runs(1)
            first = settled_shot("gate-first.png")
            # The card's shadow and corners are in the strips, not just the backdrop.
            bottom = strips[1]
            self.assertGreater(differing_pixels(backdrop, first, bottom), bottom[2] * bottom[3] // 4)
            countdown_runs(4)
            desk.xdotool("windowminimize", "--sync", str(gate))
            wait_for(lambda: not desk.is_viewable(gate), 15, "the gate window did not minimise")
            desk.xdotool("windowactivate", str(gate))
            wait_for(lambda: desk.is_viewable(gate), 15, "the gate window did not come back")
            countdown_runs(2)
            last = settled_shot("gate-last.png")
            for strip in strips:
                with self.subTest(strip=strip):
                    # A shadow blended again over itself differs all along the edge.
                    self.assertLess(differing_pixels(first, last, strip), strip[2] * strip[3] // 200)


if __name__ == "__main__":
    unittest.main()
