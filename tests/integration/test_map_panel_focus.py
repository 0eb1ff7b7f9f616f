"""The map panel takes the input focus from a click on the map-screen button
under real window managers: openbox, and metacity, which holds back a window
whose user time is older than the player's last action in another window. With
the main window up beside the game, the player clicks in the game, then on
the button: the panel is active, holds the input focus and gets the keys;
Escape typed there closes it through its page, and the game has the focus
again. Opened a second time (its hidden window shown again) after another
click in the game, it takes the focus again; closed by a page too busy to
answer its key before the panel hid, it still gets the first key of the next
opening; and the button closes it."""

import os
import sys
import time
import unittest

from harness import STARTUP_S, wait_for
from test_map_screen import BUTTON, TRACKED, MakerService, MapScreenSession, active_window


def wm_state(desk, window):
    return desk.xprop(window, "_NET_WM_STATE")


@unittest.skipUnless(os.geteuid() == 0, "the capture needs root to make a network namespace")
class MapPanelFocus(unittest.TestCase):
    def test_a_click_on_the_button_gives_the_panel_the_focus(self):
        for wm in ("openbox", "metacity"):
            with self.subTest(wm=wm):
                self.focus_under(wm)

    def focus_under(self, wm):
        with MapScreenSession(self, show_main=True, wm=wm) as s:
            desk = s.desk

            # The gate passed and showed the main window, which has the focus.
            wait_for(lambda: desk.windows("^Skarvel$", visible=True, size=(1180, 760)), STARTUP_S,
                     lambda: "the main window did not show:\n" + s.log())
            [main] = desk.windows("^Skarvel$", visible=True, size=(1180, 760))
            s.wait_focus(main, "the main window")

            # The player goes back to the game with a click beside the main window.
            desk.click(100, 540)
            s.wait_focus(s.game_window, "the game")

            # The map screen; the player clicks in the game, then on the button.
            s.show_map_screen(*TRACKED)
            s.wait_button()
            desk.click(100, 540)
            s.wait_focus(s.game_window, "the game")
            panel = s.click_button_for_panel()
            s.wait_focus(panel, "the panel")
            self.assertNotIn("_NET_WM_STATE_DEMANDS_ATTENTION", wm_state(desk, panel))
            s.wait_panel_told(0)  # its page listens

            def closed_by_its_page(key):
                at = len(desk.log_text())
                desk.xdotool("key", key)
                s.wait_log("painel fechado pela pagina", 15, at)
                wait_for(lambda: not desk.is_viewable(panel), 15, "the panel did not close")
                s.wait_focus(s.game_window, "the game")

            def opened_again(opening):
                desk.click(100, 540)
                self.assertEqual(s.click_button_for_panel(), panel)
                s.wait_focus(panel, f"the panel at its opening {opening + 1}")
                s.wait_panel_told(opening)

            # Escape typed now reaches the panel's page, which closes it; the game has the focus again.
            closed_by_its_page("Escape")

            # A second opening after another click in the game: the panel shown
            # again takes the focus again and gets the keys.
            opened_again(1)
            desk.xdotool("key", "F9")
            s.wait_key("F9")

            # Closed by a busy page, whose keydown came back only after the
            # panel hid: the first key at the next opening still reaches it.
            closed_by_its_page("F8")
            s.app.wait_line(r"PANELBUSYDONE$", timeout=15)
            time.sleep(0.5)  # its answer reaches the program
            opened_again(2)
            desk.xdotool("key", "F10")
            s.wait_key("F10")

            # The button closes it.
            at = len(desk.log_text())
            desk.click(BUTTON[0] + BUTTON[2] // 2, BUTTON[1] + BUTTON[3] // 2)
            s.wait_log("painel fechado pelo botao", 15, at)
            wait_for(lambda: not desk.is_viewable(panel), 15, "the button did not close the panel")
            s.wait_focus(s.game_window, "the game")
            self.assertTrue(desk.is_viewable(main), "the main window went away")


if __name__ == "__main__":
    # The program passes its gate only with the maker's service.
    if MakerService is None or not os.environ.get("MAKER_SERVICE"):
        print("skipped: this build has no local maker service")
        sys.exit(77)
    unittest.main()
