"""The main and gate windows as a user meets them: a second start hands over
to the running program, and closing the main window only hides it to the
tray, or minimises it where the desktop shows no tray (or once the tray
goes)."""

import re
import time
import unittest

from harness import Desktop, STARTUP_S, TrayWatcher

GATE_CLOSES_ITSELF = """<!doctype html><meta charset="utf-8"><title>gate</title>
<script>
console.log('GATE-OPEN');
setTimeout(() => window.skarvel.invoke('window:close'), 300);
</script>"""

MAIN_SHOWS_ITSELF = """<!doctype html><meta charset="utf-8"><title>main</title>
<script>
window.skarvel.invoke('window:show').then(() => console.log('MAIN-SHOWN'));
</script>"""

QUIET = "<!doctype html><meta charset=utf-8><title>quiet</title>"


class Windows(unittest.TestCase):
    def test_second_start_hands_over_and_exits(self):
        with Desktop() as desk:
            first = desk.start_app(resources={"renderer/index.html": QUIET, "abertura/index.html": GATE_CLOSES_ITSELF})
            first.wait_line("GATE-OPEN", timeout=STARTUP_S)
            desk.wait_no_window("^Skarvel$")

            second = desk.start_app("--com-jogo", resources={"renderer/index.html": QUIET,
                                                             "abertura/index.html": GATE_CLOSES_ITSELF})
            self.assertEqual(second.wait_exit(timeout=STARTUP_S), 0)
            # Before the gate has passed, the first instance answers with its gate window.
            deadline = time.monotonic() + 15
            while sum("GATE-OPEN" in line for line in first.lines) < 2:
                self.assertLess(time.monotonic(), deadline, "\n".join(first.lines))
                time.sleep(0.1)
            self.assertFalse(any("GATE-OPEN" in line for line in second.lines), second.lines)
            self.assertIsNone(first.proc.poll())

    def test_second_start_without_a_session_bus_hands_over_too(self):
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
        pages = {"renderer/index.html": QUIET, "abertura/index.html": GATE_CLOSES_ITSELF}
        with Desktop() as desk:
            first = desk.start_app(resources=pages, env=no_bus)
            first.wait_line("GATE-OPEN", timeout=STARTUP_S)
            desk.wait_no_window("^Skarvel$")

            second = desk.start_app(resources=pages, env=no_bus)
            self.assertEqual(second.wait_exit(timeout=STARTUP_S), 0)
            deadline = time.monotonic() + 15
            while sum("GATE-OPEN" in line for line in first.lines) < 2:
                self.assertLess(time.monotonic(), deadline, "\n".join(first.lines))
                time.sleep(0.1)
            self.assertFalse(any("GATE-OPEN" in line for line in second.lines), second.lines)
            self.assertIsNone(first.proc.poll())

    def test_closing_the_main_window_hides_it_to_the_tray_else_minimises_it(self):
        with Desktop() as desk:
            watcher = TrayWatcher(desk.env)  # no watcher on the bus yet: no tray
            self.addCleanup(watcher.close)
            app = desk.start_app(resources={"renderer/index.html": MAIN_SHOWS_ITSELF, "abertura/index.html": QUIET})
            app.wait_line("MAIN-SHOWN")
            main = None
            deadline = time.monotonic() + 15
            while main is None:
                self.assertLess(time.monotonic(), deadline, "main window not shown")
                for w in desk.windows("^Skarvel$", visible=True, size=(1180, 760)):
                    main = w
                time.sleep(0.1)
            # Frameless: the page draws its own title bar; never smaller than 880x560.
            self.assertIn("0x2, 0x0, 0x0", desk.xprop(main, "_MOTIF_WM_HINTS"))
            desk.xdotool("windowsize", str(main), "400", "300")
            time.sleep(0.5)
            self.assertEqual(desk.geometry(main)[2:], (880, 560))

            def close_main():
                desk.xdotool("windowactivate", "--sync", str(main))
                time.sleep(0.3)
                desk.xdotool("key", "--clearmodifiers", "alt+F4")
                deadline = time.monotonic() + 10
                while desk.is_viewable(main):
                    self.assertLess(time.monotonic(), deadline, "main window still shown after its close")
                    time.sleep(0.1)
                time.sleep(0.5)
                self.assertIsNone(app.proc.poll(), "the program ended")

            def in_taskbar():
                listed = desk.run("xprop", "-root", "_NET_CLIENT_LIST")
                return main in [int(x, 16) for x in re.findall(r"0x[0-9a-f]+", listed)]

            def restore():
                desk.xdotool("windowactivate", "--sync", str(main))
                deadline = time.monotonic() + 10
                while not desk.is_viewable(main):
                    self.assertLess(time.monotonic(), deadline, "the minimised main window did not come back")
                    time.sleep(0.1)

            # No tray watcher at all: minimised, so the taskbar still has it.
            close_main()
            self.assertIn("Iconic", desk.xprop(main, "WM_STATE"))
            self.assertTrue(in_taskbar())
            restore()

            # A watcher without a host (a panel that shows no items): the same.
            watcher.host(False)
            watcher.own()
            watcher.expect("registered")
            watcher.expect("asked host")
            close_main()
            self.assertTrue(in_taskbar())
            self.assertIn("Iconic", desk.xprop(main, "WM_STATE"))
            restore()

            # A host appears: closing hides the window to the tray.
            watcher.host(True)
            watcher.expect("asked host")
            time.sleep(0.3)
            close_main()
            self.assertIn("IsUnMapped", desk.run("xwininfo", "-id", str(main)))
            self.assertFalse(in_taskbar())

            # The panel ends while the window is hidden to its tray: the
            # window comes back minimised, as a close without a tray leaves it.
            watcher.close()
            deadline = time.monotonic() + 10
            while not in_taskbar():
                self.assertLess(time.monotonic(), deadline, "the hidden main window stayed out of reach")
                time.sleep(0.1)
            self.assertIn("Iconic", desk.xprop(main, "WM_STATE"))
            restore()

if __name__ == "__main__":
    unittest.main()
