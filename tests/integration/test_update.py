"""A forced update end to end, as a player meets it: an installed 2.7.0
whose policy now needs 2.7.1 downloads it from the maker's service while the
gate window shows the download and the install, swaps its installation and
starts again as 2.7.1, which passes the gate. A tampered package fails with
its reason in the log and "failed" in the gate window, and leaves 2.7.0
installed, untouched and still starting. So does a signed release whose
program cannot start (refused before the swap) or dies once started: the old
program stays until the new one has taken over, and puts itself back."""

import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import threading
import time
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S, stat_fields
from harness.desktop import IDENTIFIER, wait_for
from harness.maker_service import MakerService, Unavailable

SOURCE = Path(__file__).resolve().parents[2]
RENDERER = SOURCE / "renderer"
BUILD = Path(os.environ.get("SKARVEL_BUILD_DIR", SOURCE / "build"))

# Reports what the gate window's update line says whenever it changes.
PROBE = """
const report = () => {
  const phase = document.getElementById('gate').dataset.phase;
  const update = document.getElementById('update').hidden ? '' : document.getElementById('update-text').textContent;
  const line = `${phase} | ${update}`;
  if (line !== globalThis.lastView) console.log('GATE-VIEW ' + (globalThis.lastView = line));
};
new MutationObserver(report).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
"""


def policy(rev, version):
    return {"app_min": version, "app_ultima": version, "jogo_alvo": "0.21.784",
            "jogo_testadas": ["0.21.784"], "rev": rev, "intervalo_arquivo_s": 60}


# Quits from the gate window a few seconds into the install, while the old
# program waits for the new one.
QUIT_WHILE_INSTALLING = """
let asked = false;
new MutationObserver(() => {
  if (asked || !document.getElementById('update-text').textContent.includes('Instalando')) return;
  asked = true;
  setTimeout(() => window.skarvel.invoke('portao_sair'), 4000);
}).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
"""


def pages(root, extra=""):
    """The real pages, with the probe in the gate window."""
    root.mkdir()
    for child in RENDERER.iterdir():
        if child.name != "abertura":
            (root / child.name).symlink_to(child)
    (root / "renderer").symlink_to(".")
    (root / "abertura").mkdir()
    for child in (RENDERER / "abertura").iterdir():
        if child.name != "index.html":
            (root / "abertura" / child.name).symlink_to(child)
    (root / "abertura" / "probe.js").write_text(PROBE + extra)
    gate = (RENDERER / "abertura" / "index.html").read_text()
    (root / "abertura" / "index.html").write_text(
        gate.replace("</body>", '<script type="module" src="probe.js"></script></body>'))
    return root


def install(prefix):
    """The build installed under `prefix`; the program folder."""
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    return next(prefix.glob("lib*/skarvel"))


def release_with_program(program_dir, release, script):
    """A copy of the installed program folder as a release whose `skarvel`
    is the script."""
    shutil.copytree(program_dir, release, symlinks=True)
    (release / "skarvel").unlink()
    (release / "skarvel").write_text(script)
    (release / "skarvel").chmod(0o755)
    return release


def fingerprint(folder):
    """Every name under the folder with its content's hash (links by target)."""
    out = {}
    for path in sorted(folder.rglob("*")):
        rel = str(path.relative_to(folder))
        if path.is_symlink():
            out[rel] = "-> " + os.readlink(path)
        elif path.is_file():
            out[rel] = hashlib.sha256(path.read_bytes()).hexdigest()
        else:
            out[rel] = "dir"
    return out


def processes_of(program):
    """Ids of the running instances of `program`. A child it has just forked
    runs the same file until its exec (the helper it starts again, say), so
    a process whose parent runs `program` too is no instance of its own."""
    running = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "exe") != str(program):
                    continue
            except OSError:
                continue
            fields = stat_fields(entry.name)
            if fields:
                running[int(entry.name)] = int(fields[1])
    return [pid for pid, parent in running.items() if parent not in running]


def staging_of(desk):
    """Where the program stages an update: its private folder in the user's data."""
    return Path(desk.env["XDG_DATA_HOME"]) / IDENTIFIER / "atualizacao"


def publish(service, version, folder=None):
    """Publishes `version` on the test's service: built from this checkout,
    or the program folder given, packed as it is."""
    env = {**os.environ, "BUILD": str(BUILD), "MAKER_STATE": str(service.state),
           "JOBS": str(min(4, os.cpu_count() or 2))}
    if folder:
        env["PUBLISH_FOLDER"] = str(folder)
    subprocess.run([str(SOURCE / "scripts" / "publish-update.sh"), version], check=True, env=env)


def gate_test_env(desk, extra="", name="pages"):
    """The program's environment with the probing pages and a language set."""
    resources = pages(desk.root / name, extra)
    settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
    settings.mkdir(parents=True, exist_ok=True)
    (settings / "settings.json").write_text(json.dumps({"lang": "pt-BR"}))
    return {**desk.env, "SKARVEL_PAGE_CONSOLE": "1", "SKARVEL_RESOURCE_DIR": str(resources)}


class Update(unittest.TestCase):
    def test_forced_update_installs_the_new_build_and_a_tampered_one_changes_nothing(self):
        try:
            service = MakerService(policy(1, "2.7.0"))
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service:
            # Publish 2.7.1 on the test's service (built once, then reused).
            publish(service, "2.7.1")
            updates = service.state / "updates"
            package = next(updates.glob("skarvel-2.7.1-*.tar.gz"))
            # 16 KiB chunks paced so the download lasts about twenty seconds:
            # long enough for the gate window to load and show it, on a loaded
            # machine too (the window took twelve there).
            pause = max(1, 20000 * 16384 // max(package.stat().st_size, 1))
            service.set_misbehave({"pacote": {"pausa_ms": pause}})
            service.set_policy(policy(2, "2.7.1"))

            with Desktop() as desk:
                env = gate_test_env(desk)

                def log_has(text):
                    return lambda: text in desk.log_text()

                # The installed 2.7.0 updates itself and starts again as 2.7.1.
                program_dir = install(desk.root / "prefix")
                program = program_dir / "skarvel"
                installed = fingerprint(program_dir)
                old = desk.start_program(str(program), env=env)
                log = lambda: "log:\n" + desk.log_text()
                old.wait_line(r"GATE-VIEW atualizando \| Baixando a versão 2\.7\.1: \d+%", also=log)
                old.wait_line(r"GATE-VIEW atualizando \| Instalando a versão 2\.7\.1", also=log)
                self.assertEqual(old.wait_exit(timeout=30), 0)
                wait_for(log_has("inicio 2.7.1"), STARTUP_S, lambda: "2.7.1 did not start:\n" + desk.log_text())
                start = desk.log_text().index("inicio 2.7.1")
                wait_for(lambda: "liberado na abertura em" in desk.log_text()[start:], STARTUP_S,
                         lambda: "2.7.1 did not pass the gate:\n" + desk.log_text())
                new = processes_of(program)
                self.assertEqual(len(new), 1, "the installed program is not running once")
                swapped = fingerprint(program_dir)
                self.assertNotEqual(swapped["skarvel"], installed["skarvel"])
                self.assertEqual(swapped["resources/index.html"], installed["resources/index.html"])
                self.assertFalse([p for p in program_dir.parent.iterdir() if p.name.startswith(".skarvel-atualizacao")])
                os.kill(new[0], 15)
                wait_for(lambda: not processes_of(program), 15, "2.7.1 did not end")

                # A tampered package: the update fails with its reason, 2.7.0 stays as it was.
                data = bytearray(package.read_bytes())
                data[len(data) // 2] ^= 0xFF
                package.write_bytes(bytes(data))
                service.set_misbehave({})
                program_dir = install(desk.root / "prefix-2")
                program = program_dir / "skarvel"
                before = fingerprint(program_dir)
                old = desk.start_program(str(program), env=env)
                old.wait_line(r"GATE-VIEW atualizando \| A atualização para a versão 2\.7\.1 falhou", timeout=STARTUP_S)
                self.assertIn("atualizacao obrigatoria falhou: baixar: assinatura do pacote nao confere",
                              desk.log_text())
                self.assertIsNone(old.proc.poll(), "the running 2.7.0 ended")
                self.assertEqual(fingerprint(program_dir), before)
                staging = staging_of(desk)
                self.assertFalse(staging.exists() and any(staging.iterdir()), "staging files left behind")
                old.stop()

                # ...and still starts.
                log_length = len(desk.log_text())
                again = desk.start_program(str(program), env=env)
                wait_for(lambda: "inicio 2.7.0" in desk.log_text()[log_length:], STARTUP_S, "2.7.0 did not start again")
                again.stop()

    def test_a_new_version_that_cannot_start_is_refused_before_the_swap(self):
        """A signed release whose program exits at once, or hangs, before it
        would reach its start-up fails its start check: the update is refused
        before the swap, the installation stays byte for byte, the old
        program runs on as the instance, and it still starts."""
        try:
            service = MakerService(policy(1, "2.7.0"))
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            lock_path = Path(desk.env["XDG_RUNTIME_DIR"]) / "Kestrom-instancia.lock"
            child_file = desk.root / "filho"
            cases = [
                ("2.7.2", "#!/bin/sh\nexit 3\n", "saiu com o codigo 3"),
                ("2.7.3", f"#!/bin/sh\nsleep 600 &\necho $! > {child_file}\nwait\n", "nao chegou ao inicio em 15 s"),
            ]
            for index, (version, script, why) in enumerate(cases):
                with self.subTest(why):
                    child_file.unlink(missing_ok=True)
                    env = gate_test_env(desk, name="pages-" + version)
                    program_dir = install(desk.root / ("prefix-" + version))
                    program = program_dir / "skarvel"
                    before = fingerprint(program_dir)
                    release = release_with_program(program_dir, desk.root / ("release-" + version), script)
                    publish(service, version, release)
                    service.set_policy(policy(2 * index + 2, version))

                    log_length = len(desk.log_text())
                    log = lambda: "log:\n" + desk.log_text()[log_length:]
                    old = desk.start_program(str(program), env=env)
                    self.addCleanup(old.stop)
                    old.wait_line(r"GATE-VIEW atualizando \| A atualização para a versão " + version.replace(".", r"\.")
                                  + " falhou", timeout=STARTUP_S * 2, also=log)
                    self.assertIn("atualizacao obrigatoria falhou: instalar: a versao nova nao inicia: " + why,
                                  desk.log_text()[log_length:])
                    self.assertIsNone(old.proc.poll(), "the running 2.7.0 ended")
                    self.assertEqual(fingerprint(program_dir), before)
                    self.assertFalse([p for p in program_dir.parent.iterdir() if p.name.startswith(".skarvel-")])
                    staging = staging_of(desk)
                    self.assertFalse(staging.exists() and any(staging.iterdir()), "staging files left behind")
                    if child_file.exists():
                        child = int(child_file.read_text())
                        wait_for(lambda: not Path(f"/proc/{child}").exists()
                                 or stat_fields(str(child))[0] == "Z", 10, "the checked program's child survived")
                    # It never let go of the instance: no lock can be had on it.
                    with open(lock_path, "r+b") as lock:
                        with self.assertRaises(OSError):
                            fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    old.stop()

                    # ...and the installation still starts.
                    service.set_policy(policy(2 * index + 3, "2.7.0"))
                    log_length = len(desk.log_text())
                    again = desk.start_program(str(program), env=env)
                    self.addCleanup(again.stop)
                    wait_for(lambda: "inicio 2.7.0" in desk.log_text()[log_length:], STARTUP_S,
                             lambda: "2.7.0 did not start again:\n" + log())
                    again.stop()

    def test_only_the_started_program_proves_the_hand_over_and_a_failed_one_leaves_nothing_running(self):
        """A new version that takes the instance and crashes, and one that
        hangs while a stranger takes the instance, each give the old
        installation back, with nothing of the new one left running; so does
        quitting while the old program waits."""
        try:
            service = MakerService(policy(1, "2.7.0"))
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            lock_path = Path(desk.env["XDG_RUNTIME_DIR"]) / "Kestrom-instancia.lock"
            child_file = desk.root / "filho"
            # Both pass the start check before the swap, and fail only after it.
            crash = ("#!/usr/bin/python3\nimport fcntl, os, signal, sys, time\n"
                     "if '--verificar-inicio' in sys.argv:\n    sys.exit(0)\n"
                     f"lock = open({str(lock_path)!r}, 'r+b')\n"
                     "while True:\n"
                     "    try:\n        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)\n        break\n"
                     "    except OSError:\n        time.sleep(0.05)\n"
                     "time.sleep(1)\nos.kill(os.getpid(), signal.SIGSEGV)\n")
            hang = f"#!/bin/sh\n[ \"$1\" = --verificar-inicio ] && exit 0\nsleep 600 &\necho $! > {child_file}\nwait\n"
            cases = [
                ("2.7.2", crash, "terminou pelo sinal 11", False, None),
                ("2.7.3", hang, "nao assumiu em 20 s", True, None),
                ("2.7.4", hang, "o programa foi fechado durante a troca", False, QUIT_WHILE_INSTALLING),
            ]
            for version, script, why, stranger, probe in cases:
                with self.subTest(why):
                    child_file.unlink(missing_ok=True)
                    env = gate_test_env(desk, probe or "", "pages-" + version)
                    program_dir = install(desk.root / ("prefix-" + version))
                    program = program_dir / "skarvel"
                    before = fingerprint(program_dir)
                    release = release_with_program(program_dir, desk.root / ("release-" + version), script)
                    publish(service, version, release)
                    service.set_policy(policy(int(version.split(".")[2]), version))

                    log_length = len(desk.log_text())
                    log = lambda: "log:\n" + desk.log_text()[log_length:]
                    old = desk.start_program(str(program), env=env)
                    self.addCleanup(old.stop)
                    installing = old.wait_line(r"GATE-VIEW atualizando \| Instalando a versão " + version, also=log)
                    held = None
                    if stranger:
                        # Another process takes the instance the old one let go of.
                        held = open(lock_path, "r+b")
                        wait_for(lambda: _try_lock(held), 30, "the instance was never let go")
                    if probe:
                        self.assertEqual(old.wait_exit(timeout=40), 0)
                    else:
                        # The failure of this very attempt: on a loaded machine the
                        # gate window may load only after a first attempt failed,
                        # and the one it shows installing is the retry.
                        _wait_line_after(old, installing, r"GATE-VIEW atualizando \| A atualização para a versão "
                                         + version.replace(".", r"\.") + " falhou", 60, log)
                        self.assertIsNone(old.proc.poll(), "the running 2.7.0 ended")
                    if held:
                        held.close()
                    if not probe:  # a quit ends the process as soon as the installation is whole
                        self.assertIn("a versao nova nao iniciou: " + why + "; a anterior voltou",
                                      desk.log_text()[log_length:])
                    self.assertEqual(fingerprint(program_dir), before)
                    staging = staging_of(desk)
                    left = sorted(str(p.relative_to(staging)) for p in staging.rglob("*")) if staging.exists() else []
                    self.assertFalse(left, "staging files left behind")
                    if child_file.exists():
                        child = int(child_file.read_text())
                        wait_for(lambda: not Path(f"/proc/{child}").exists()
                                 or stat_fields(str(child))[0] == "Z", 10, "the new program's child survived")
                    old.stop()

    def test_the_start_after_the_old_program_was_killed_mid_hand_over_puts_the_old_version_back(self):
        """The old program killed while the new version has not reached its
        set-up: the next start ends the unconfirmed new program, puts the old
        installation back and starts it in its place, leaving no staging
        folder behind."""
        try:
            service = MakerService(policy(1, "2.7.0"))
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            env = gate_test_env(desk)
            lock_path = Path(desk.env["XDG_RUNTIME_DIR"]) / "Kestrom-instancia.lock"
            program_dir = install(desk.root / "prefix")
            program = program_dir / "skarvel"
            before = fingerprint(program_dir)
            # The same program as the new version, told apart by a file of its own.
            release = desk.root / "release"
            shutil.copytree(program_dir, release, symlinks=True)
            (release / "versao-nova").write_text("2.7.6\n")
            publish(service, "2.7.6", release)
            service.set_policy(policy(6, "2.7.6"))

            log_length = len(desk.log_text())
            log = lambda: "log:\n" + desk.log_text()[log_length:]
            old = desk.start_program(str(program), env=env)
            self.addCleanup(old.stop)
            wait_for(lambda: "inicio 2.7.0" in desk.log_text()[log_length:], STARTUP_S, log)
            # A stranger queued on the instance gets it the moment the old
            # program lets go, so the new one stays short of its set-up,
            # waiting for the old one; there it is frozen, and the old one killed.
            held = open(lock_path, "r+b")
            taken = threading.Event()
            threading.Thread(target=lambda: (fcntl.lockf(held, fcntl.LOCK_EX), taken.set()), daemon=True).start()
            old.wait_line(r"GATE-VIEW atualizando \| Instalando a versão 2\.7\.6", also=log)
            self.assertTrue(taken.wait(60), "the instance was never let go")
            fresh = wait_for(lambda: [p for p in processes_of(program) if p != old.proc.pid], 30,
                             "the new version never started")
            staging = staging_of(desk)

            def recorded():
                for record in [*staging.glob(".skarvel-atualizacao-*/troca.json"),
                               *program_dir.parent.glob(".skarvel-atualizacao-*/troca.json")]:
                    try:
                        if json.loads(record.read_text()).get("pid") == fresh[0]:
                            return True
                    except (OSError, ValueError):
                        pass
                return False
            wait_for(recorded, 30, "the hand-over never recorded the new program")
            os.kill(fresh[0], signal.SIGSTOP)
            self.assertTrue((program_dir / "versao-nova").exists(), "the new version is not installed")
            old.proc.kill()
            old.wait_exit()
            held.close()
            service.set_policy(policy(7, "2.7.0"))

            log_length = len(desk.log_text())
            again = desk.start_program(str(program), env=env)
            self.addCleanup(again.stop)
            wait_for(lambda: "liberado na abertura em" in desk.log_text()[log_length:], STARTUP_S,
                     lambda: "the old version did not start and pass the gate:\n" + log())
            self.assertIn("atualizacao interrompida: a versao nova nao confirmou, a anterior voltou",
                          desk.log_text()[log_length:])
            self.assertEqual(fingerprint(program_dir), before)
            wait_for(lambda: not Path(f"/proc/{fresh[0]}").exists() or stat_fields(str(fresh[0]))[0] == "Z", 10,
                     "the unconfirmed new program survived")
            left = sorted(str(p.relative_to(staging)) for p in staging.rglob("*")) if staging.exists() else []
            left += [p.name for p in program_dir.parent.iterdir() if p.name.startswith(".skarvel-atualizacao")]
            self.assertFalse(left, "staging files left behind")
            again.stop()

    def test_a_start_after_an_interrupted_hand_over_keeps_a_working_installation(self):
        """What a hand-over cut short at an odd moment left in the staging
        folder, met by the next start of the real program: a swap slot that
        is no installation (a link to a folder outside, an empty folder, a
        file) is never swapped in, and a clean-up killed after its decision
        (the folder renamed for removal, `confirmada` already gone, the record
        still naming the running new program) kills nothing and swaps nothing.
        Each time the installation stays as it was, starts, and the staging
        folder goes."""
        with Desktop() as desk:
            env = gate_test_env(desk)
            program_dir = Path(os.path.realpath(install(desk.root / "prefix")))
            program = program_dir / "skarvel"
            before = fingerprint(program_dir)
            outside = desk.root / "outside"
            outside.mkdir()
            ran = desk.root / "outside-ran"
            (outside / "skarvel").write_text(f"#!/bin/sh\ntouch {ran}\n")
            (outside / "skarvel").chmod(0o755)
            installed = os.stat(program_dir)
            staging = staging_of(desk)
            # Stands in for the confirmed new version that runs on.
            running = subprocess.Popen(["sleep", "300"], start_new_session=True)
            self.addCleanup(lambda: (running.kill(), running.wait()))

            def slot_link(slot):
                slot.symlink_to(outside)

            def slot_file(slot):
                slot.write_text("not a folder")

            def slot_half_removed(slot):
                (slot / "resources").mkdir(parents=True)
                (slot / "resources" / "index.html").write_text("<html>")

            cases = [
                ("the slot a link to a folder outside", ".skarvel-atualizacao-link01", slot_link, None,
                 "a instalacao ficou como estava"),
                ("the slot an empty folder", ".skarvel-atualizacao-empty1", lambda slot: slot.mkdir(), None,
                 "a instalacao ficou como estava"),
                ("the slot a file", ".skarvel-atualizacao-file01", slot_file, None,
                 "a instalacao ficou como estava"),
                ("a clean-up killed after its decision", ".skarvel-descarte-clean1", slot_half_removed,
                 running.pid, None),
            ]
            for what, name, make_slot, pid, note in cases:
                with self.subTest(what):
                    folder = staging / name
                    folder.mkdir(parents=True, mode=0o700)
                    (folder / "dono.lock").touch()
                    record = {"instalacao": str(program_dir), "nova_dispositivo": installed.st_dev,
                              "nova_inode": installed.st_ino}
                    if pid:
                        record.update(pid=pid, inicio=int(stat_fields(str(pid))[19]))
                    (folder / "troca.json").write_text(json.dumps(record))
                    make_slot(folder / "nova")

                    log_length = len(desk.log_text())
                    log = lambda: "log:\n" + desk.log_text()[log_length:]
                    app = desk.start_program(str(program), env=env)
                    wait_for(lambda: "inicio 2.7.0" in desk.log_text()[log_length:], STARTUP_S,
                             lambda: "the installation did not start:\n" + log())
                    app.stop()
                    if note:
                        self.assertIn(note, desk.log_text()[log_length:])
                    self.assertFalse(program_dir.is_symlink())
                    self.assertEqual(fingerprint(program_dir), before)
                    self.assertFalse(ran.exists(), "a program outside the installation ran")
                    self.assertTrue(outside.joinpath("skarvel").exists(), "the link's target was touched")
                    self.assertIsNone(running.poll(), "the running new version was ended")
                    self.assertEqual(sorted(p.name for p in staging.iterdir()), [], "staging files left behind")

    def test_an_installation_the_update_cannot_replace_downloads_nothing(self):
        """A package-managed installation and a read-only one are refused
        before the package is fetched, with the reason in the log."""
        try:
            service = MakerService(policy(1, "2.7.0"))
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            env = gate_test_env(desk)
            program_dir = install(desk.root / "prefix")
            publish(service, "2.7.5", program_dir)
            # A download would show for seconds in the gate window.
            service.set_misbehave({"pacote": {"pausa_ms": 500}})
            service.set_policy(policy(2, "2.7.5"))
            package_managed = program_dir / "debian-package"
            package_managed.write_text("skarvel\n")
            cases = [("atualize-o pelo gerenciador de pacotes", None)]
            # Tests run as root in CI: only a read-only mount keeps root out.
            if os.geteuid() == 0 and shutil.which("mount"):
                cases.append(("sem permissao para gravar em", "mount"))
            elif os.geteuid() != 0:
                cases.append(("sem permissao para gravar em", "mode"))
            for why, way in cases:
                with self.subTest(why):
                    undo = lambda: None
                    if way:
                        package_managed.unlink(missing_ok=True)
                    if way == "mount":
                        prefix = str(program_dir.parent)
                        if subprocess.run(["mount", "--bind", prefix, prefix]).returncode != 0:
                            self.skipTest("no bind mount here")
                        subprocess.run(["mount", "-o", "remount,bind,ro", prefix], check=True)
                        undo = lambda: subprocess.run(["umount", prefix], check=True)
                    elif way == "mode":
                        program_dir.chmod(0o555)
                        program_dir.parent.chmod(0o555)
                        undo = lambda: (program_dir.chmod(0o755), program_dir.parent.chmod(0o755))
                    try:
                        log_length = len(desk.log_text())
                        old = desk.start_program(str(program_dir / "skarvel"), env=env)
                        line = old.wait_line(r"GATE-VIEW atualizando \| A atualização para a versão 2\.7\.5 falhou",
                                             also=lambda: "log:\n" + desk.log_text()[log_length:])
                        self.assertIn("atualizacao obrigatoria falhou: instalar: ", desk.log_text()[log_length:])
                        self.assertIn(why, desk.log_text()[log_length:])
                        self.assertFalse([l for l in old.lines if "Baixando" in l], "the package was downloaded")
                        self.assertTrue(line)
                        old.stop()
                    finally:
                        undo()


def _wait_line_after(app, earlier, pattern, timeout, also):
    """The first output line matching `pattern` that comes after the line `earlier`."""
    rx = re.compile(pattern)

    def found():
        lines = list(app.lines)
        return any(rx.search(line) for line in lines[lines.index(earlier) + 1:])
    wait_for(found, timeout, lambda: "output:\n" + "\n".join(app.lines) + "\n" + also())


def _try_lock(handle):
    try:
        fcntl.lockf(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main()
