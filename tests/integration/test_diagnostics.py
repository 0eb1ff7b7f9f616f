"""Opt-in diagnostics against the maker's service on loopback, with the
worker's clock sped up so an hour passes in seconds: the player accepts in
the main window and the stored events reach the service in a gzip batch under
the install id, carrying nothing that names the player; while the service is
down they wait in the queue file and go once it is back; switching
diagnostics off empties this computer and the service of everything held for
that id, and nothing is sent or stored after it, not even a batch that was
on its way when the player switched off, one the service stored after we
stopped waiting for it, or one of a folder that is full or read-only, not
even after a restart that finds the switch-off unsaved on a full disk."""

import contextlib
import ctypes
import errno
import getpass
import json
import os
import subprocess
import time
import unittest
from pathlib import Path

from harness import STARTUP_S, Desktop, make_steam_tree
from harness.desktop import wait_for
from harness.maker_service import MakerService, Unavailable

RENDERER = Path(__file__).resolve().parents[2] / "renderer"
SPEED = "1200"  # an hour in 3 s

# Accepts the terms with the main window's own button, then reports.
ACCEPT = """
const api = window.skarvel;
(async () => {
  while ((await api.invoke('diag_estado')).precisa_aceitar) {
    document.getElementById('diag-accept').click();
    await new Promise((r) => setTimeout(r, 300));
  }
  console.log('RESULT ' + JSON.stringify(await api.invoke('diag_estado')));
})();
"""

# Switches diagnostics off as the main window's switch does.
SWITCH_OFF = """
window.skarvel.invoke('diag_ligar', { ligado: false }).then((s) => console.log('RESULT ' + JSON.stringify(s)));
"""


# Says when it listens, then switches diagnostics off once the test lays down
# the file "switch-off" beside the page.
SWITCH_OFF_ON_SIGNAL = """
const api = window.skarvel;
const signalled = () => fetch('/switch-off', { cache: 'no-store' })
  .then((r) => (r.ok ? r.text() : ''), () => '').then((t) => t.trim() === 'now');
(async () => {
  console.log('READY');
  while (!(await signalled())) await new Promise((r) => setTimeout(r, 100));
  console.log('RESULT ' + JSON.stringify(await api.invoke('diag_ligar', { ligado: false })));
})();
"""


# Reports the state at start, then switches diagnostics on again once the
# test lays down the file "switch-on" beside the page.
STATE_THEN_SWITCH_ON_ON_SIGNAL = """
const api = window.skarvel;
const signalled = () => fetch('/switch-on', { cache: 'no-store' })
  .then((r) => (r.ok ? r.text() : ''), () => '').then((t) => t.trim() === 'now');
(async () => {
  console.log('RESULT ' + JSON.stringify(await api.invoke('diag_estado')));
  while (!(await signalled())) await new Promise((r) => setTimeout(r, 100));
  console.log('RESULT ' + JSON.stringify(await api.invoke('diag_ligar', { ligado: true })));
})();
"""


def policy():
    return {"app_min": "2.7.0", "app_ultima": "2.7.0", "jogo_alvo": "0.21.784", "jogo_testadas": ["0.21.784"],
            "rev": 1, "intervalo_arquivo_s": 30}


def pages(root, script):
    """The real pages, with `script` run by the main window's page."""
    root.mkdir()
    for child in RENDERER.iterdir():
        if child.name != "index.html":
            (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(".")
    (root / "test.js").write_text(script)
    main = (RENDERER / "index.html").read_text()
    (root / "index.html").write_text(main.replace("</body>", '<script type="module" src="test.js"></script></body>'))
    return root


def event(t, msg="nao leu as coordenadas"):
    return json.dumps({"dados": {"msg": msg, "onde": "tabpos"}, "t": t, "tipo": "erro"}, separators=(",", ":"))


def store(queue, lines):
    """Replaces the queue file whole, as the program does, so its worker never reads half of it."""
    tmp = queue.with_name("teste.tmp")
    tmp.write_text("".join(line + "\n" for line in lines))
    os.replace(tmp, queue)


def stamp(path):
    """What changes when the program writes the file anew (an inode may be reused)."""
    st = path.stat()
    return st.st_ino, st.st_mtime_ns


def own_mounts():
    """Gives this test process a mount namespace of its own, so what it mounts
    is seen only by it and the programs it starts. The reason when it cannot."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
        return "no mount namespace of our own here: " + os.strerror(ctypes.get_errno())
    done = subprocess.run(["mount", "--make-rprivate", "/"], capture_output=True, text=True)
    return None if done.returncode == 0 else "mounts cannot be made private here: " + done.stderr.strip()


def fill_up(folder):
    """Writes a file until the folder's file system has no room left."""
    with open(folder / "enchimento", "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise


def consent_given(folder):
    (folder.parent / "settings.json").write_text(json.dumps(
        {"consent_diag": {"versao_termos": 1, "aceito_em": "2025-01-01T00:00:00Z"}, "diag_envio": True}))


class Diagnostics(unittest.TestCase):
    def test_consent_upload_outage_and_forget(self):
        try:
            service = MakerService(policy())
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            make_steam_tree(desk.env["HOME"], buildid=19571416)
            folder = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "diag"
            folder.mkdir(parents=True)
            queue = folder / "fila.jsonl"
            now = int(time.time() * 1000)
            first = [event(now - 1000), event(now, "a segunda")]
            # Events of an earlier run wait in the queue file.
            store(queue, first)
            env = {"SKARVEL_DIAG_SPEED": SPEED, "ZOR_SEM_ADMIN": "1"}

            app = desk.start_app(resources=pages(desk.root / "accept", ACCEPT), env=env)
            [state] = app.results(timeout=STARTUP_S)
            self.assertEqual((state["ligado"], state["precisa_aceitar"], state["versao_termos"]), (True, False, 1))
            settings = json.loads((folder.parent / "settings.json").read_text())
            self.assertEqual(settings["diag_envio"], True)
            self.assertEqual(settings["consent_diag"]["aceito_em"], state["aceito_em"])

            wait_for(lambda: service.diag_batches(), timeout=30, message="no batch reached the service")
            install_id = (folder / "id").read_text()
            held = service.diag_batches()
            self.assertEqual(list(held), [install_id])
            [batch] = held[install_id]
            self.assertEqual([json.dumps(e, separators=(",", ":")) for e in batch["eventos"]], first)
            self.assertEqual(batch["install_id"], install_id)
            self.assertEqual(batch["versao"], "2.7.0")
            self.assertEqual(batch["jogo_build"], "19571416")
            self.assertTrue(batch["so"].startswith("Linux "))
            self.assertEqual(batch["idioma"], "en")
            self.assertLessEqual(set(batch), {"eventos", "idioma", "install_id", "jogo", "jogo_build", "resolucao",
                                              "so", "versao"})
            text = json.dumps(batch)
            self.assertNotIn(desk.env["HOME"], text)
            user = getpass.getuser()
            if len(user) > 4:
                self.assertNotIn(user, text)
            self.assertFalse(queue.exists())

            # The service goes away: the next events are tried, put back and kept.
            service.stop()
            second = [event(int(time.time() * 1000), "depois da queda")]
            store(queue, second)
            written = stamp(queue)
            wait_for(lambda: queue.exists() and stamp(queue) != written, timeout=30,
                     message="the batch was not tried and put back")
            self.assertEqual(queue.read_text().splitlines(), second)
            service.start()
            wait_for(lambda: len(service.diag_batches().get(install_id, [])) == 2, timeout=30,
                     message="the waiting events were not sent once the service was back")
            self.assertEqual(service.diag_batches()[install_id][1]["eventos"][0]["dados"]["msg"], "depois da queda")
            app.stop()

            # Switching off forgets: here and at the service.
            app = desk.start_app(resources=pages(desk.root / "off", SWITCH_OFF), env=env)
            [state] = app.results(timeout=STARTUP_S)
            self.assertEqual((state["ligado"], state["precisa_aceitar"]), (False, False))
            wait_for(lambda: not service.diag_batches(), timeout=20, message="the service still holds the batches")
            wait_for(lambda: not (folder / "esquecer").exists(), timeout=20,
                     message="the forget request is still pending")
            self.assertFalse((folder / "id").exists())
            self.assertFalse(queue.exists())

            # Nothing later is read, sent or stored.
            store(queue, [event(int(time.time() * 1000), "depois de desligar")])
            time.sleep(7)  # more than two of the worker's hours
            self.assertEqual(service.diag_batches(), {})
            self.assertFalse((folder / "id").exists())
            self.assertTrue(queue.exists())
            app.stop()

    def test_forget_waits_for_an_upload_in_flight(self):
        """The service holds an upload while the player switches off: the
        forget must reach it after that batch, so nothing of the id stays."""
        try:
            service = MakerService(policy())
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        hold_s = 12  # below the program's 20 s for a request
        with service, Desktop() as desk:
            make_steam_tree(desk.env["HOME"], buildid=19571416)
            folder = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "diag"
            folder.mkdir(parents=True)
            (folder.parent / "settings.json").write_text(json.dumps(
                {"consent_diag": {"versao_termos": 1, "aceito_em": "2025-01-01T00:00:00Z"}, "diag_envio": True}))
            queue = folder / "fila.jsonl"
            service.set_misbehave({"lote": {"atraso_ms": hold_s * 1000}})
            root = pages(desk.root / "hold", SWITCH_OFF_ON_SIGNAL)
            app = desk.start_app(resources=root, env={"SKARVEL_DIAG_SPEED": SPEED, "ZOR_SEM_ADMIN": "1"})
            app.wait_line("READY")

            store(queue, [event(int(time.time() * 1000))])
            # Taken out and the id made: the batch is on its way and held.
            wait_for(lambda: not queue.exists() and (folder / "id").exists(), timeout=30,
                     message="the stored events were not taken out for a batch")
            install_id = (folder / "id").read_text()
            (root / "switch-off").write_text("now")
            [state] = app.results(timeout=STARTUP_S)
            self.assertEqual((state["ligado"], state["precisa_aceitar"]), (False, False))

            wait_for(lambda: ("esquecer", install_id) in service.diag_diary(), timeout=hold_s + 30,
                     message="the forget request did not reach the service")
            diary = [what for what, whose in service.diag_diary() if whose == install_id]
            self.assertIn("lote", diary)
            self.assertEqual(diary[-1], "esquecer", "a batch of the id was stored after its forget")
            self.assertEqual(service.diag_batches(), {})
            wait_for(lambda: not (folder / "esquecer").exists(), timeout=20,
                     message="the forget request is still pending")
            app.stop()


    def test_forget_follows_an_upload_held_past_the_timeout(self):
        """The service stores a batch after the program stopped waiting for it
        (and after the forget that followed): the forget goes again later, so
        nothing of the id stays."""
        try:
            service = MakerService(policy())
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            make_steam_tree(desk.env["HOME"], buildid=19571416)
            folder = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "diag"
            folder.mkdir(parents=True)
            consent_given(folder)
            queue = folder / "fila.jsonl"
            service.set_misbehave({"lote": {"atraso_ms": 5000}})  # stored 5 s after it came, answered late
            root = pages(desk.root / "late", SWITCH_OFF_ON_SIGNAL)
            env = {"SKARVEL_DIAG_SPEED": SPEED, "SKARVEL_DIAG_TIMEOUT_MS": "2000", "ZOR_SEM_ADMIN": "1"}
            app = desk.start_app(resources=root, env=env)
            app.wait_line("READY")

            store(queue, [event(int(time.time() * 1000))])
            wait_for(lambda: not queue.exists() and (folder / "id").exists(), timeout=30,
                     message="the stored events were not taken out for a batch")
            install_id = (folder / "id").read_text()
            (root / "switch-off").write_text("now")
            app.results(timeout=STARTUP_S)

            def diary():
                return [what for what, whose in service.diag_diary() if whose == install_id]
            wait_for(lambda: "lote" in diary(), timeout=30, message="the held batch was never stored")
            wait_for(lambda: diary()[-1] == "esquecer" and not service.diag_batches(), timeout=30,
                     message="a batch of the id stayed stored after its forget")
            self.assertIn("esquecer", diary()[:diary().index("lote")], "the first forget did not wait for the upload")
            wait_for(lambda: not (folder / "esquecer").exists(), timeout=20,
                     message="the forget request is still pending")
            app.stop()

    @contextlib.contextmanager
    def forget_from_a_folder(self, spoil, events=True):
        """Switches diagnostics off with the folder holding an id (and events),
        made unwritable by `spoil` once they are in; the service holds a batch
        of that id. Gives (desk, folder, install id) once the forget reached
        the service, the program still running."""
        why = own_mounts()
        if why:
            raise unittest.SkipTest(why)
        try:
            service = MakerService(policy())
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            make_steam_tree(desk.env["HOME"], buildid=19571416)
            folder = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "diag"
            folder.mkdir(parents=True)
            consent_given(folder)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(folder)], check=True)
            try:
                install_id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301"
                (folder / "id").write_text(install_id)
                if events:
                    store(folder / "fila.jsonl", [event(int(time.time() * 1000))])
                held = service.state / "diag" / install_id
                held.mkdir(parents=True)
                (held / "1-0.json").write_text(json.dumps({"install_id": install_id, "eventos": [{"t": 1}]}))
                spoil(folder)

                app = desk.start_app(resources=pages(desk.root / "off", SWITCH_OFF), env={"ZOR_SEM_ADMIN": "1"})
                [state] = app.results(timeout=STARTUP_S)
                self.assertEqual((state["ligado"], state["precisa_aceitar"]), (False, False))
                wait_for(lambda: ("esquecer", install_id) in service.diag_diary(), timeout=30,
                         message="no forget request reached the service")
                self.assertEqual(service.diag_batches(), {})
                yield desk, folder, install_id
                app.stop()
            finally:
                subprocess.run(["umount", "-l", str(folder)], check=False)

    def test_forget_from_a_full_folder(self):
        # No queue file: deleting it would make room again.
        with self.forget_from_a_folder(fill_up, events=False) as (desk, folder, install_id):
            # The id goes once its forget was sent; "esquecer" had no room.
            wait_for(lambda: not (folder / "id").exists(), timeout=20, message="the id stayed after its forget")
            self.assertFalse((folder / "esquecer").exists())
            self.assertIn("esquecer nao pode ser gravado", desk.log_text())

    def test_forget_from_a_read_only_folder(self):
        def read_only(folder):
            subprocess.run(["mount", "-o", "remount,ro", str(folder)], check=True)

        with self.forget_from_a_folder(read_only) as (desk, folder, install_id):
            # What could not be removed is said.
            wait_for(lambda: "id nao pode ser apagado" in desk.log_text(), timeout=20,
                     message="the log does not say the id stayed")
            self.assertIn("fila.jsonl nao pode ser apagada", desk.log_text())
            self.assertEqual((folder / "id").read_text(), install_id)

    def test_switch_off_on_a_full_disk_outlives_a_restart(self):
        """The settings folder is full and the service cannot take the forget
        when the player switches off, so neither the switch-off nor the forget
        can be written down. Restarted once there is room again: diagnostics
        stay off, the forget reaches the service, and switching on again sends
        under a fresh id, never the forgotten one."""
        why = own_mounts()
        if why:
            raise unittest.SkipTest(why)
        try:
            service = MakerService(policy())
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            make_steam_tree(desk.env["HOME"], buildid=19571416)
            settings_folder = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
            settings_folder.mkdir(parents=True)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(settings_folder)], check=True)
            try:
                folder = settings_folder / "diag"
                folder.mkdir()
                consent_given(folder)
                install_id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301"
                (folder / "id").write_text(install_id)
                held = service.state / "diag" / install_id
                held.mkdir(parents=True)
                (held / "1-0.json").write_text(json.dumps({"install_id": install_id, "eventos": [{"t": 1}]}))
                fill_up(settings_folder)
                service.set_misbehave({"esquecer": {"status": 503}})
                env = {"SKARVEL_DIAG_SPEED": SPEED, "ZOR_SEM_ADMIN": "1"}

                app = desk.start_app(resources=pages(desk.root / "off", SWITCH_OFF), env=env)
                [state] = app.results(timeout=STARTUP_S)
                self.assertEqual((state["ligado"], state["precisa_aceitar"]), (False, False))
                app.stop()  # the forget request may or may not have been tried
                self.assertTrue(json.loads((settings_folder / "settings.json").read_text())["diag_envio"])

                (settings_folder / "enchimento").unlink()
                service.set_misbehave({})
                root = pages(desk.root / "on", STATE_THEN_SWITCH_ON_ON_SIGNAL)
                app = desk.start_app(resources=root, env=env)
                [state] = app.results(timeout=STARTUP_S)
                self.assertEqual((state["ligado"], state["precisa_aceitar"]), (False, False))
                wait_for(lambda: ("esquecer", install_id) in service.diag_diary() and not service.diag_batches(),
                         timeout=30, message="the forget did not reach the service")
                self.assertFalse(json.loads((settings_folder / "settings.json").read_text())["diag_envio"])

                (root / "switch-on").write_text("now")
                _, state = app.results(count=2, timeout=STARTUP_S)
                self.assertEqual(state["ligado"], True)
                store(folder / "fila.jsonl", [event(int(time.time() * 1000), "depois de religar")])
                wait_for(lambda: service.diag_batches(), timeout=30, message="no batch after switching on again")
                [fresh] = service.diag_batches()
                self.assertNotEqual(fresh, install_id)
                self.assertNotIn(("lote", install_id), service.diag_diary())
                app.stop()
            finally:
                subprocess.run(["umount", "-l", str(settings_folder)], check=False)


if __name__ == "__main__":
    unittest.main()
