"""The program ends and restarts itself as the gate window's page asks."""

import time
import unittest

from harness import Desktop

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
            self.assertEqual(app.wait_exit(timeout=20), 0)
            self.assertIn("[portao] fechado pela tela do portao", desk.log_text())

    def test_gate_restart_starts_the_program_again(self):
        with Desktop() as desk:
            pages = {"renderer/index.html": QUIET, "abertura/index.html": gate_page("portao_reiniciar")}
            app = desk.start_app(resources=pages)
            app.wait_line("GATE-OPEN portao_reiniciar")
            # What the new start's gate window shows: a page that stays.
            (desk.root / "resources/abertura/index.html").write_text(
                "<!doctype html><meta charset=utf-8><script>console.log('GATE-AGAIN')</script>")
            app.wait_line("GATE-AGAIN", timeout=20)
            self.assertGreaterEqual(desk.log_text().count("inicio 2.7.0"), 2)
            self.assertIn("[portao] reiniciar para atualizar", desk.log_text())
            self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
