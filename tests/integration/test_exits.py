"""The program ends and restarts itself as the gate window's page asks."""

import time
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S
from harness.desktop import wait_for

QUIET = "<!doctype html><meta charset=utf-8><title>main</title>"


def gate_page(command):
    return f"""<!doctype html><meta charset="utf-8"><title>gate</title>
<script>
console.log('GATE-OPEN {command}');
setTimeout(() => window.skarvel.invoke('{command}'), 1000);
</script>"""


class Exits(unittest.TestCase):
    def test_gate_exit_ends_with_code_zero(self):
        with Desktop() as desk:
            app = desk.start_app(resources={"renderer/index.html": QUIET, "abertura/index.html": gate_page("portao_sair")})
            self.assertEqual(app.wait_exit(timeout=STARTUP_S), 0)  # its gate page asks, once it came up
            self.assertIn("[portao] fechado pela tela do portao", desk.log_text())

    def test_gate_restart_starts_the_program_again(self):
        with Desktop() as desk:
            pages = {"renderer/index.html": QUIET, "abertura/index.html": gate_page("portao_reiniciar")}
            app = desk.start_app(resources=pages)
            app.wait_line("GATE-OPEN portao_reiniciar")
            # What the new start's gate window shows: a page that stays.
            (desk.root / "resources/abertura/index.html").write_text(
                "<!doctype html><meta charset=utf-8><script>console.log('GATE-AGAIN')</script>")
            app.wait_line("GATE-AGAIN")  # from the program started again
            self.assertGreaterEqual(desk.log_text().count("inicio 2.7.0"), 2)
            self.assertIn("[portao] reiniciar para atualizar", desk.log_text())
            self.assertIsNone(app.proc.poll())

    def test_restarts_leave_no_zombie(self):
        with Desktop() as desk:
            # The gate restarts the program as soon as it loads, until the
            # test swaps the page for one that stays.
            pages = {"renderer/index.html": QUIET, "abertura/index.html": gate_page("portao_reiniciar")}
            app = desk.start_app(resources=pages)
            wait_for(lambda: desk.log_text().count("inicio 2.7.0") >= 4, 90, "fewer than three restarts")
            (desk.root / "resources/abertura/index.html").write_text(
                "<!doctype html><meta charset=utf-8><script>console.log('GATE-STAYS')</script>")
            app.wait_line("GATE-STAYS", timeout=STARTUP_S)
            # The replaced images' web engine processes end soon after each
            # restart; none may stay behind unreaped.
            wait_for(lambda: not zombies(app.proc.pid), 30,
                     f"zombie children after restarts: {zombies(app.proc.pid)}")
            self.assertIsNone(app.proc.poll())


def zombies(parent):
    found = []
    for entry in Path("/proc").iterdir():
        try:
            stat = (entry / "stat").read_text() if entry.name.isdigit() else ""
        except OSError:
            continue
        if stat:
            state, ppid = stat[stat.rindex(")") + 2:].split()[:2]
            if int(ppid) == parent and state == "Z":
                found.append(stat[:stat.rindex(")") + 1])
    return found


if __name__ == "__main__":
    unittest.main()
