"""A page of the real program drives its commands: replies, rejections,
events, the settings file and the log."""

import json
import os
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S

MAIN = "<!doctype html><meta charset=utf-8><title>main</title>"

GATE = """<!doctype html><meta charset="utf-8"><title>gate</title>
<script src="commands.js"></script>
"""

COMMANDS = """
const api = window.skarvel;
const out = {};
const heard = {};
const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
const call = (cmd, args) => settle(api.invoke(cmd, args));
(async () => {
  for (const name of ['lang-update', 'map-prefs', 'preview', 'arrange-mode', 'auto-jogo']) {
    await api.listen(name, (p) => { (heard[name] = heard[name] || []).push(p); }).ready;
  }
  out.langBefore = await call('get_lang');
  out.setLang = await call('set_setting', { key: 'lang', value: 'fr' });
  out.langAfter = await call('get_lang');
  out.refused = await call('set_setting', { key: 'monitor', value: 1 });
  out.missing = await call('set_setting', { key: 'lang' });
  out.wrongKind = await call('set_setting', { key: 5, value: 1 });
  out.unknown = await call('Get_lang');
  out.settingsLang = (await api.invoke('get_settings')).lang;
  out.themes = (await api.invoke('get_themes')).length;
  out.setTheme = await call('set_display_theme', { id: 'stats', themeId: 'ossos' });
  out.badTheme = await call('set_display_theme', { id: 'stats', themeId: 'Jungle' });
  out.statsVars = (await api.invoke('get_theme_vars', { id: 'stats' }))['--estilo'];
  out.setOpacity = await call('set_display_opacity', { id: 'coords', v: 0 });
  out.opacity = await call('get_display_opacity', { id: 'coords' });
  out.prefs = await call('set_map_prefs', { patch: { girar: true, offX: 9 } });
  out.preview = await call('preview_displays', {});
  out.badCount = await call('preview_displays', { ms: -1 });
  out.fraction = await call('ov_drag_move', { dx: 1.5, dy: 2 });
  out.drag = await call('ov_drag_move', { dx: 1, dy: 2 });
  out.report = await call('ui_erro', { msg: 'linha\\nquebrada' });
  out.link = await call('abrir_link', { url: 'http://example.invalid/' });
  out.remote = await call('get_remote_config');
  out.vivo = await call('vivo_consumo');
  out.gate = (await api.invoke('portao_estado')).fase;
  out.retry = await call('portao_tentar');
  out.diag = await call('diag_estado');
  out.monitors = (await api.invoke('get_monitors')).lista.length;
  out.button = await call('tabbtn_estado');
  out.click = await call('tabbtn_clique');
  out.screen = await call('ajustar_modo_tela', { reiniciar: false });
  out.screenMode = await call('get_modo_tela');
  out.arrange = await call('arrange_mode', { on: true });
  out.uninstall = await call('desinstalar');
  out.dev = await call('ov_dev');
  out.dino = await call('get_dino');
  out.autoGame = await call('set_setting', { key: 'autoGame', value: false });
  out.admin = await call('pedir_admin');
  out.turbo = await call('turbo_get');
  out.report2 = (await api.invoke('diagnostico')).split('\\n').slice(0, 2);
  await new Promise((r) => setTimeout(r, 300));
  out.heard = heard;
  console.log('RESULT ' + JSON.stringify(out));
  await api.invoke('portao_sair');
})();
"""


class Commands(unittest.TestCase):
    def test_a_page_drives_the_commands(self):
        pages = {"renderer/index.html": MAIN, "abertura/index.html": GATE, "abertura/commands.js": COMMANDS}
        with Desktop() as desk:
            # A stand-in pkexec that refuses, so asking for rights never reaches the real one.
            bin_dir = desk.root / "bin"
            bin_dir.mkdir()
            (bin_dir / "pkexec").write_text("#!/bin/sh\nexit 126\n")
            (bin_dir / "pkexec").chmod(0o755)
            env = {"ZOR_SEM_ADMIN": "1", "LANG": "C", "LC_ALL": "",
                   "PATH": str(bin_dir) + os.pathsep + desk.env.get("PATH", "/usr/bin:/bin")}
            app = desk.start_app(resources=pages, env=env)
            [out] = app.results(timeout=60)

            self.assertEqual(out["langBefore"], {"ok": "en"})
            self.assertEqual(out["setLang"], {"ok": None})
            self.assertEqual(out["langAfter"], {"ok": "fr"})
            self.assertEqual(out["refused"], {"err": "recusado: monitor"})
            self.assertIn("missing required key value", out["missing"]["err"])
            self.assertIn("`key`", out["wrongKind"]["err"])
            self.assertEqual(out["unknown"], {"err": "command Get_lang not found"})
            self.assertEqual(out["settingsLang"], "fr")
            self.assertEqual(out["themes"], 10)
            self.assertEqual(out["setTheme"], {"ok": True})
            self.assertEqual(out["badTheme"], {"ok": False})
            self.assertEqual(out["statsVars"], "ossos")
            self.assertEqual(out["setOpacity"], {"ok": True})
            self.assertEqual(out["opacity"], {"ok": 0.15})
            self.assertEqual(out["prefs"]["ok"]["girar"], True)
            self.assertEqual(out["prefs"]["ok"]["offX"], 0)
            self.assertEqual(out["preview"], {"ok": None})
            self.assertIn("`ms`", out["badCount"]["err"])
            self.assertIn("`dx`", out["fraction"]["err"])
            self.assertEqual(out["drag"], {"ok": None})
            self.assertEqual(out["report"], {"ok": None})
            self.assertEqual(out["link"], {"ok": False})
            self.assertEqual(out["remote"], {"ok": {"flags": {}, "loadingPhrases": {}, "notice": None,
                                                    "strings": {}, "theme": {}}})
            self.assertEqual(out["vivo"]["ok"]["leiturasPorSegundo"], 5)
            # No maker service answers in this test: the gate is checking or has failed once.
            self.assertIn(out["gate"], ("verificando", "semconexao"))
            self.assertEqual(out["retry"], {"ok": None})
            self.assertEqual(out["diag"], {"ok": {"aceito_em": None, "ligado": False, "precisa_aceitar": True,
                                                  "versao_termos": 1}})
            self.assertGreaterEqual(out["monitors"], 1)
            self.assertEqual(out["button"], {"ok": {"aberto": False, "cor": "#6fe9df"}})
            self.assertEqual(out["click"], {"ok": None})
            self.assertEqual(out["screen"], {"ok": {"erro": "sem_pasta", "ok": False}})
            self.assertEqual(out["screenMode"], {"ok": {"existe": False, "jogo": False, "modo": None}})
            self.assertEqual(out["arrange"], {"ok": None})
            self.assertEqual(out["uninstall"], {"ok": {"erro": "nao_instalado", "ok": False}})
            self.assertEqual(out["dev"], {"ok": False})
            # No game runs: nothing stored yet, or the data-file reader's first
            # tick already stored "game closed", whichever came first.
            dino = out["dino"]["ok"]
            self.assertTrue(dino is None or (dino["noDino"] and dino["motivo"] == "jogoFechado"), dino)
            self.assertEqual(out["autoGame"], {"ok": None})
            self.assertEqual(set(out["turbo"]["ok"]), {"admin", "ajudante", "confiavel", "hz", "jogo", "ligado",
                                                       "negado", "recusou", "vivo"})
            if os.geteuid() == 0:  # root may capture: nothing to ask for
                self.assertEqual(out["admin"], {"ok": {"jaAdmin": True, "ok": True}})
                self.assertTrue(out["turbo"]["ok"]["admin"])
            else:  # refused, or no helper beside this build to give the right to
                self.assertIn(out["admin"]["ok"], [{"ok": False, "recusou": True}, {"erro": "erro 2", "ok": False}])
            self.assertEqual(out["report2"][0], "Skarvel 2.7.0")
            self.assertTrue(out["report2"][1].startswith("Linux "))

            self.assertEqual(out["heard"]["lang-update"], ["fr"])
            self.assertEqual(out["heard"]["map-prefs"][0]["girar"], True)
            self.assertEqual(out["heard"]["preview"], [2600])
            self.assertEqual(out["heard"]["arrange-mode"], [True])
            self.assertEqual(out["heard"]["auto-jogo"], [False])

            # portao_sair ends the program with code 0.
            self.assertEqual(app.wait_exit(), 0)
            settings = json.loads((Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "settings.json").read_text())
            self.assertEqual(settings["lang"], "fr")
            self.assertEqual(settings["displayThemes"]["stats"], "ossos")
            self.assertEqual(settings["displayOpacity"]["coords"], 0.15)
            self.assertEqual(settings["mapPrefs"]["girar"], True)
            self.assertEqual(settings["autoGame"], False)
            log = desk.log_text()
            self.assertIn("[ui] set_setting recusado: monitor\n", log)
            self.assertIn("[ui] abertura: linha quebrada\n", log)
            self.assertIn("[portao] fechado pela tela do portao\n", log)

    def test_data_reset_clears_the_web_data_and_restarts(self):
        reset = """<!doctype html><meta charset="utf-8"><script>
        (async () => {
          localStorage.setItem('marca', 'antes');
          await window.skarvel.invoke('set_setting', { key: 'welcomeSeen', value: true });
          console.log('RESETTING {}');
          const reply = await window.skarvel.invoke('limpar_dados');
          console.log('RESULT ' + JSON.stringify(reply));
        })();
        </script>"""
        after = """<!doctype html><meta charset="utf-8"><script>
        (async () => {
          const settings = await window.skarvel.invoke('get_settings');
          console.log('AFTER ' + JSON.stringify({ marca: localStorage.getItem('marca'), visto: settings.welcomeSeen }));
          await window.skarvel.invoke('portao_sair');
        })();
        </script>"""
        with Desktop() as desk:
            app = desk.start_app(resources={"renderer/index.html": MAIN, "abertura/index.html": reset},
                                 env={"ZOR_SEM_ADMIN": "1"})
            app.results(prefix="RESETTING ", timeout=STARTUP_S)
            # What the restarted program's gate window shows (pages are read
            # anew on every request).
            (desk.root / "resources/abertura/index.html").write_text(after)
            [seen] = app.results(prefix="AFTER ", timeout=60)
            self.assertEqual(seen, {"marca": None, "visto": False})
            # The reply reaches the page before the restart 1.2 s later; its
            # console line may not reach the output first on a loaded machine.
            replies = [json.loads(line.split("RESULT ", 1)[1]) for line in app.lines if "RESULT " in line]
            if replies:
                self.assertEqual(replies[0], {"feito": ["configuracoes", "logs", "navegador interno"], "ok": True})

    def test_ctrl_shift_r_flips_the_map_rotation_for_every_page(self):
        listener = """<!doctype html><meta charset="utf-8"><script>
        (async () => {
          await window.skarvel.listen('map-prefs', (p) => console.log('PREFS ' + JSON.stringify(p.girar))).ready;
          console.log('READY {}');
        })();
        </script>"""
        with Desktop() as desk:
            app = desk.start_app(resources={"renderer/index.html": MAIN, "abertura/index.html": listener},
                                 env={"ZOR_SEM_ADMIN": "1"})
            app.results(prefix="READY ", timeout=STARTUP_S)
            # The grab is made by its own thread shortly after start: press until heard.
            heard = []
            for _ in range(20):
                desk.xdotool("key", "ctrl+shift+r")
                try:
                    heard = app.results(prefix="PREFS ", timeout=0.5)
                    break
                except AssertionError:
                    continue
            self.assertEqual(heard, [True])
            desk.xdotool("key", "ctrl+shift+r")
            self.assertEqual(app.results(prefix="PREFS ", count=2, timeout=10), [True, False])
            settings = json.loads((Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "settings.json").read_text())
            self.assertIs(settings["mapPrefs"]["girar"], False)


if __name__ == "__main__":
    unittest.main()
