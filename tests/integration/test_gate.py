"""The version gate against the maker's service on loopback, as a player
meets it: the gate passes and the main window replaces the gate window (and
is what a second start brings back); the service goes away and confirmation is lost; it comes back and the gate opens
again; a policy that blocks this version brings the gate window back saying
why, in the player's language."""

import json
import os
import time
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S
from harness.desktop import wait_for
from harness.maker_service import MakerService, Unavailable

RENDERER = Path(__file__).resolve().parents[2] / "renderer"

# Reports what the gate window shows whenever it changes.
PROBE = """
const report = () => {
  const phase = document.getElementById('gate').dataset.phase;
  const title = document.getElementById('title').textContent;
  const update = document.getElementById('update').hidden ? '' : document.getElementById('update-text').textContent;
  const manual = document.getElementById('update-manual').hidden ? '' : document.getElementById('update-manual-text').textContent;
  const retry = document.getElementById('retry').hidden ? '' : 'retry';
  const line = `${phase} | ${title} | ${update} | ${manual} | ${retry}`;
  if (line !== globalThis.lastGateView) console.log('GATE-VIEW ' + (globalThis.lastGateView = line));
};
new MutationObserver(report).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
"""

# The main page wakes the gate every 2 s (as the gate window's retry does),
# so its checks run now instead of a minute from now.
WAKER = """
setInterval(() => window.skarvel.invoke('portao_tentar').catch(() => {}), 2000);
"""


def policy(rev, app_min="2.7.0", app_ultima="2.7.0"):
    return {"app_min": app_min, "app_ultima": app_ultima, "jogo_alvo": "0.21.784",
            "jogo_testadas": ["0.21.784"], "rev": rev, "intervalo_arquivo_s": 30}


def pages(root, probe=PROBE):
    """The real pages, with the probe in the gate window and the waker in the main window."""
    root.mkdir()
    for child in RENDERER.iterdir():
        if child.name not in ("abertura", "index.html"):
            (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(".")
    (root / "abertura").mkdir()
    for name in ("abertura.css", "abertura.js"):
        (root / "abertura" / name).symlink_to(RENDERER / "abertura" / name)
    (root / "abertura" / "probe.js").write_text(probe)
    (root / "waker.js").write_text(WAKER)
    gate = (RENDERER / "abertura" / "index.html").read_text()
    (root / "abertura" / "index.html").write_text(
        gate.replace("</body>", '<script type="module" src="probe.js"></script></body>'))
    main = (RENDERER / "index.html").read_text()
    (root / "index.html").write_text(main.replace("</body>", '<script type="module" src="waker.js"></script></body>'))
    return root


class Gate(unittest.TestCase):
    def test_pass_loss_return_and_blocked_version(self):
        try:
            service = MakerService(policy(1))
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
            settings.mkdir(parents=True)
            (settings / "settings.json").write_text(json.dumps({"lang": "de"}))
            resources = pages(desk.root / "pages")
            app = desk.start_app(resources=resources)

            def log_has(text):
                return lambda: text in desk.log_text()

            def sized(width, height):
                return desk.windows("^Skarvel$", visible=True, size=(width, height))

            # Start: the gate passes, the main window shows, the gate window closes.
            wait_for(log_has("liberado na abertura em"), STARTUP_S,
                     lambda: "the gate did not pass:\n" + desk.log_text())
            wait_for(lambda: sized(1180, 760), 15, "the main window did not show")
            wait_for(lambda: not sized(360, 440), 15, "the gate window stayed open")

            # Once passed, a second start brings back the main window, not the gate window.
            main = sized(1180, 760)[0]
            desk.xdotool("windowactivate", "--sync", str(main))
            desk.xdotool("key", "--clearmodifiers", "alt+F4")
            wait_for(lambda: not sized(1180, 760), 10, "the main window did not hide")
            second = desk.start_app("--com-jogo", resources=resources)
            self.assertEqual(second.wait_exit(timeout=STARTUP_S), 0)
            wait_for(lambda: sized(1180, 760), 15, "a second start did not show the main window")
            self.assertFalse(sized(360, 440))

            # The service goes away: the displays stay allowed through the
            # outage's first 24 s, then confirmation is lost.
            service.stop()
            # The waker's next pass, after any request in flight ran out (8 s at most).
            wait_for(log_has("arquivo de versao falhou: rede: sem conexao"), 30,
                     lambda: "no file failure logged:\n" + desk.log_text())
            time.sleep(15)
            self.assertNotIn("displays escondidos", desk.log_text())
            wait_for(log_has("e consulta com nonce falhou: displays escondidos"), 30, "confirmation not lost")

            # It comes back: the gate opens again.
            service.start()
            wait_for(log_has("conexao de volta: tudo liberado"), 20,
                     lambda: "the gate did not reopen:\n" + desk.log_text())
            self.assertEqual(len(sized(1180, 760)), 1)

            # A policy that needs a newer build: the gate window returns and says why, in German.
            service.set_policy(policy(2, app_min="2.8.0", app_ultima="2.8.0"))
            wait_for(log_has("correcao critica: 2.7.0 -> 2.8.0"), 20, "the blocking policy was not applied")
            wait_for(lambda: sized(360, 440), 15, "the gate window did not come back")
            # It failed: the window says so, where to install by hand, and offers the retry.
            app.wait_line(r"GATE-VIEW atualizando \| Skarvel wird aktualisiert \| Das Update auf Version 2\.8\.0 ist "
                          r"fehlgeschlagen\. \| Du kannst Version 2\.8\.0 selbst installieren: Lade sie von \S+ "
                          r"herunter\. \| retry", timeout=20)
            self.assertIn("atualizacao obrigatoria falhou: ", desk.log_text())


if __name__ == "__main__":
    unittest.main()
