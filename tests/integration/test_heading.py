"""The heading on a desktop: relative motion made with XTest reaches the
intake as raw counts; with a game in front that hides the pointer and
reports fixes through the position tracking's interface, the heading learns
its calibration and "giro-yaw" reaches a page with a heading that follows
the motion."""

import json
import os
import time
import unittest

from harness import Desktop, wait_for
from harness.fake_game import start_fake_game

PROBE = os.environ["HEADING_PROBE"]


def move(desk, dx, count, per_second):
    mover = desk.start_program(PROBE, "move", str(dx), str(count), str(per_second))
    mover.wait_line("^DONE$", timeout=count / per_second + 20)


def counts(app):
    return [int(line.split()[1]) for line in app.lines if line.startswith("DX ")]


class Heading(unittest.TestCase):
    def test_program_starts_its_mouse_intake(self):
        pages = {"renderer/index.html": "<!doctype html><title>main</title>",
                 "abertura/index.html": "<!doctype html><title>gate</title>"}
        with Desktop(compositor=False) as desk:
            desk.start_app("--com-jogo", resources=pages)
            wait_for(lambda: "[giro] ligado" in desk.log_text(), 30, f"log: {desk.log_text()}")

    def test_relative_motion_arrives_as_raw_counts(self):
        with Desktop(compositor=False) as desk:
            raw = desk.start_program(PROBE, "raw")
            raw.wait_line("^READY$")
            move(desk, 7, 1, 100)
            move(desk, -3, 2, 100)
            wait_for(lambda: len(counts(raw)) >= 3, 10, f"counts: {raw.lines}")
            self.assertEqual(counts(raw), [7, -3, -3])
            # Vertical motion only: nothing.
            desk.xdotool("mousemove_relative", "--", "0", "25")
            move(desk, 1, 1, 100)
            wait_for(lambda: len(counts(raw)) >= 4, 10, f"counts: {raw.lines}")
            self.assertEqual(counts(raw), [7, -3, -3, 1])

    def test_pointer_visibility_follows_its_image(self):
        with Desktop(compositor=False) as desk:
            probe = desk.start_program(PROBE, "cursor")
            self.assertEqual(probe.wait_exit(), 0)
            self.assertEqual([line for line in probe.lines if line.startswith("CURSOR")],
                             ["CURSOR shown", "CURSOR hidden", "CURSOR hidden", "CURSOR shown"])

    def test_heading_follows_the_mouse_between_fixes(self):
        with Desktop(compositor=False) as desk:
            # The game in front, full screen, its pointer hidden: the player looks around.
            game = start_fake_game(desk)
            game.open_window(1920, 1080, 0, 0, borderless=True)
            game.pointer(hidden=True)
            game.focus()
            desk.xdotool("mousemove", "960", "540")
            probe = desk.start_program(PROBE, "heading", env=dict(desk.env, NO_AT_BRIDGE="1"))
            probe.wait_line("^PAGE READY$", timeout=30)

            def pages():
                return [json.loads(line[5:]) for line in probe.lines if line.startswith("PAGE {")]

            def fixes():
                return [float(line.split()[1]) for line in probe.lines if line.startswith("FIX ")]

            # Swaying right and left, 1000 counts a second: the fixes teach the
            # heading its gain (nothing is sent before).
            for dx in (2, -2) * 4:
                move(desk, dx, 500, 1000)
            wait_for(lambda: any("y" in p for p in pages()), 15, "no giro-yaw after the calibration")

            # Now a turn to the right: the page's heading rises with it, never
            # steps back, and settles on the game's own heading.
            time.sleep(0.5)
            start_page, start_fix = len(pages()), fixes()[-1]
            move(desk, 1, 400, 1000)  # 20 degrees
            wait_for(lambda: abs((fixes()[-1] - start_fix) % 360 - 20) < 1, 10, "the game did not turn")
            time.sleep(0.3)
            turn = [p for p in pages()[start_page:] if "y" in p]
            self.assertGreater(len(turn), 10, turn)
            # Degrees from the heading before the turn, -180..180.
            ys = [(p["y"] - start_fix + 180) % 360 - 180 for p in turn]
            # While the mouse turns it, the heading never steps back (a fix
            # landing behind the estimate is absorbed); only after the mouse
            # stopped may it ease back onto the fix by hundredths.
            turning = [y for p, y in zip(turn, ys) if p["m"]]
            self.assertGreater(len(turning), 10, turn)
            for a, b in zip(turning, turning[1:]):
                self.assertGreaterEqual(b, a - 0.1, turning)
            end_fix = fixes()[-1]
            self.assertAlmostEqual((end_fix - start_fix) % 360, 20, delta=1)
            self.assertAlmostEqual(ys[-1], (end_fix - start_fix) % 360, delta=0.5)
            # The output ran ahead of the fixes: values between the fixes.
            self.assertGreater(len({round(y, 2) for y in ys}), len(set(fixes()[-12:])), ys)


if __name__ == "__main__":
    unittest.main()
