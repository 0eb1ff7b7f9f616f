"""The window kinds the overlays use, on the shell alone (shell_probe): a
click-through transparent overlay lets clicks reach the window under it and
shows it through itself; a popup button takes its clicks and follows a drag
the shell runs itself; windows built from another thread work; events reach
all pages or one; a window of a fixed size takes every size it is given,
smaller ones too, and keeps it when its web process comes back; a window
without a grant gets no built-in command."""

import os
import signal
import time
import unittest

from harness import Desktop, wait_for
from test_web_process_recovery import web_processes


class WindowKinds(unittest.TestCase):
    def test_overlay_passes_clicks_and_popup_takes_them(self):
        with Desktop() as desk:
            probe = desk.start_program(os.environ["SHELL_PROBE"], env=dict(desk.env, NO_AT_BRIDGE="1"))
            self.assertEqual(probe.wait_line(r"^BUILT "), "BUILT overlay 1 button 1")
            probe.wait_line("WINDOW button")
            ids = {}
            for label in ("under", "overlay", "button"):
                ids[label] = int(probe.wait_line(f"WINDOW {label} ").split()[2])
                self.assertNotEqual(ids[label], 0)

            ticks = []
            deadline = time.monotonic() + 10
            while len(ticks) < 8 and time.monotonic() < deadline:
                time.sleep(0.1)
                ticks = [line[len("PAGE "):] for line in probe.lines if line.startswith("PAGE TICK")]
            time.sleep(0.3)  # a repeat handed over wrongly would come in now
            ticks = [line[len("PAGE "):] for line in probe.lines if line.startswith("PAGE TICK")]
            self.assertCountEqual(ticks, ['TICK under {"n":1}', 'TICK overlay {"n":1}', 'TICK button {"n":1}',
                                          'TICK button {"n":2}', 'TICK button {"n":3}', 'TICK button {"n":3}',
                                          'TICK button {"n":4}', 'TICK under {"n":3}'])

            [refused] = probe.results(prefix="INTRUDER ")
            self.assertEqual(len(refused), 10)
            for text in refused:
                self.assertRegex(text, r"^command [a-z]+:[a-z_]+ not allowed$")
            self.assertFalse(any("intruder" in line for line in probe.lines if line.startswith("PAGE ")))

            # Overlays are override-redirect: no window manager frame to swallow clicks.
            for label in ("overlay", "button"):
                self.assertIn("Override Redirect State: yes", desk.run("xwininfo", "-id", str(ids[label])))
            self.assertEqual(desk.geometry(ids["overlay"]), (150, 150, 200, 150))

            time.sleep(0.5)
            desk.click(200, 200)
            desk.click(650, 125)
            probe.wait_line(r"^PAGE CLICK under 100 100$")
            probe.wait_line(r"^PAGE CLICK button 50 25$")
            self.assertFalse(any("CLICK overlay" in line for line in probe.lines), probe.lines)

            # Half-transparent blue over red, composited; still on top after the
            # window under it was activated.
            desk.xdotool("windowactivate", "--sync", str(ids["under"]))
            time.sleep(1.5)
            red, green, blue = desk.pixel(200, 200)
            self.assertTrue(100 < red < 160 and 100 < blue < 160 and green < 30, (red, green, blue))

            # No window manager moves a popup: a press that asks for a drag
            # makes the shell move it with the pointer until the release. The
            # page asks 800 ms after its press, as a busy machine may, when
            # the pointer has stopped: the travel before that counts too.
            self.assertEqual(desk.geometry(ids["button"])[:2], (600, 100), "a plain click moved the popup")
            desk.xdotool("mousemove", "620", "110")
            time.sleep(0.3)
            desk.xdotool("mousedown", "1")
            for step in range(1, 6):
                desk.xdotool("mousemove", str(620 + 30 * step), str(110 + 20 * step))
                time.sleep(0.1)
            wait_for(lambda: desk.geometry(ids["button"])[:2] == (750, 200), 10,
                     lambda: f"the popup did not follow the held button: {desk.geometry(ids['button'])}")
            desk.xdotool("mouseup", "1")
            time.sleep(0.3)
            self.assertEqual(desk.geometry(ids["button"])[:2], (750, 200))
            desk.click(900, 300)  # after the release the pointer is free again
            self.assertEqual(desk.geometry(ids["button"])[:2], (750, 200))

    def test_fixed_size_windows_shrink_below_the_page_they_laid_out(self):
        # A page fills the window it is laid out in; the window must still
        # take a smaller size afterwards (the map-screen button and the map
        # panel on a smaller game). A managed window's size hints must follow,
        # or the window manager holds it at the old size.
        with Desktop() as desk:
            probe = desk.start_program(os.environ["SHELL_PROBE"], env=dict(desk.env, NO_AT_BRIDGE="1", PROBE_SIZES="1"))
            places = {"popup": (600, 100), "managed": (900, 100)}
            ids = {label: int(probe.wait_line(f"^WINDOW {label} ").split()[2]) for label in places}
            for label, (x, y) in places.items():
                with self.subTest(window=label):
                    self.assertNotEqual(ids[label], 0)
                    probe.wait_line(rf"^PAGE SIZE {label} 160 80$")
                    wait_for(lambda: desk.geometry(ids[label]) == (x, y, 60, 30), 15,
                             lambda: f"{label} did not shrink to 60 x 30: {desk.geometry(ids[label])}")
                    probe.wait_line(rf"^PAGE SIZE {label} 60 30$")
            hints = desk.xprop(ids["managed"], "WM_NORMAL_HINTS")
            self.assertIn("minimum size: 60 by 30", hints)
            self.assertIn("maximum size: 60 by 30", hints)

            # The web process ends: the pages come back in views of the size
            # the windows were last given, not the one they were built with.
            heard = len(probe.lines)
            [web] = web_processes(probe.proc.pid)
            os.kill(web, signal.SIGKILL)
            for label, (x, y) in places.items():
                again = lambda: [l for l in list(probe.lines)[heard:] if l.startswith(f"PAGE SIZE {label} ")]
                wait_for(again, 60, f"the page of {label} did not come back")
                self.assertEqual(again()[0], f"PAGE SIZE {label} 60 30")
                self.assertEqual(desk.geometry(ids[label]), (x, y, 60, 30), label)

if __name__ == "__main__":
    unittest.main()
