"""Asking for capture rights at start-up, with the real program run as an
ordinary user and a stand-in pkexec first on PATH (the real one is never
run). The program stops at the start-up steps here: without a display the
shell does not come up, which these tests do not need."""

import fcntl
import os
import pwd
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("SKARVEL_BIN", "")
USER = pwd.getpwnam("nobody")
AS_ROOT = os.geteuid() == 0

FAKE_PKEXEC = """#!/bin/sh
printf '%s\\n' "$@" >> "$FAKE_PKEXEC_LOG"
case "$FAKE_PKEXEC_MODE" in
  grant)
    : > "$FAKE_PKEXEC_LOG.request"
    i=0
    while [ ! -e "$FAKE_PKEXEC_LOG.granted" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
    exit 0 ;;
  succeed) exit 0 ;;
  *) exit 126 ;;
esac
"""


@unittest.skipUnless(PROGRAM, "SKARVEL_BIN names the program under test")
class ElevationAtStart(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="skarvel-elev-")
        os.chmod(self.root, 0o755)
        self.prog_dir = os.path.join(self.root, "prog")
        os.mkdir(self.prog_dir)
        self.program = os.path.join(self.prog_dir, "skarvel")
        shutil.copy(PROGRAM, self.program)
        self.helper = os.path.join(self.prog_dir, "zor-helper")
        shutil.copy("/bin/true", self.helper)
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "pkexec"), "w") as f:
            f.write(FAKE_PKEXEC)
        os.chmod(os.path.join(bin_dir, "pkexec"), 0o755)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.home, "run")
        os.makedirs(self.runtime, mode=0o700)
        for folder in (self.home, self.runtime):
            self.own(folder)
        self.log = os.path.join(self.home, "pkexec.log")
        self.env = {
            "PATH": bin_dir + ":/usr/bin:/bin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "FAKE_PKEXEC_LOG": self.log,
        }

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def own(self, path):
        if AS_ROOT:
            os.chown(path, USER.pw_uid, USER.pw_gid)

    def start(self, *args, **env):
        # As root, the program would count as elevated: run it as nobody.
        prefix = ["setpriv", f"--reuid={USER.pw_uid}", f"--regid={USER.pw_gid}", "--clear-groups"] if AS_ROOT else []
        return subprocess.Popen(prefix + [self.program, *args], env={**self.env, **env},
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pkexec_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            lines = f.read().splitlines()
        return [lines[i:i + 3] for i in range(0, len(lines), 3)]

    def settings_opened(self):
        return os.path.isdir(os.path.join(self.home, ".config", "Skarvel"))

    def app_log(self):
        path = os.path.join(self.home, ".local/share")
        for folder, _, files in os.walk(path):
            if "app.log" in files:
                with open(os.path.join(folder, "app.log")) as f:
                    return f.read()
        return ""

    def test_refused_request_asks_once_for_the_helper_only_and_goes_on(self):
        proc = self.start()
        proc.wait(timeout=30)
        calls = self.pkexec_calls()
        self.assertEqual(len(calls), 1)
        self.assertTrue(calls[0][0].endswith("/setcap"))
        self.assertEqual(calls[0][1:], ["cap_net_raw+ep", self.helper])
        self.assertTrue(self.settings_opened())  # the start went on unelevated

    def test_no_admin_switch_even_empty_stops_the_request(self):
        proc = self.start(ZOR_SEM_ADMIN="")
        proc.wait(timeout=30)
        self.assertEqual(self.pkexec_calls(), [])

    def test_second_instance_does_not_ask(self):
        lock = os.path.join(self.runtime, "Kestrom-instancia.lock")
        fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o600)
        self.own(lock)
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            self.start().wait(timeout=30)
        finally:
            os.close(fd)
        self.assertEqual(self.pkexec_calls(), [])

    def test_success_without_the_right_in_place_is_not_a_relaunch(self):
        # Otherwise every new instance would ask again, for ever.
        proc = self.start(FAKE_PKEXEC_MODE="succeed")
        proc.wait(timeout=30)
        time.sleep(0.5)
        self.assertEqual(len(self.pkexec_calls()), 1)
        self.assertTrue(self.settings_opened())

    def test_granted_right_relaunches_unprivileged_and_the_first_ends_at_once(self):
        def grant():
            deadline = time.time() + 20
            while not os.path.exists(self.log + ".request") and time.time() < deadline:
                time.sleep(0.05)
            subprocess.run(["setcap", "cap_net_raw+ep", self.helper], check=True)
            open(self.log + ".granted", "w").close()

        if not AS_ROOT:
            self.skipTest("granting a file capability needs root")
        # The replacement's data-folder move is held up for about 3 s (its
        # renames fail in a folder it may not write), time to read its
        # command line.
        config = os.path.join(self.home, ".config")
        os.makedirs(os.path.join(config, "Kestrom"))
        self.own(os.path.join(config, "Kestrom"))
        granter = threading.Thread(target=grant)
        granter.start()
        proc = self.start("--com-jogo", "--other", FAKE_PKEXEC_MODE="grant")
        self.assertEqual(proc.wait(timeout=30), 0)
        granter.join()
        replacement = None
        deadline = time.time() + 10
        while replacement is None and time.time() < deadline:
            replacement = next(iter(self.running_copies()), None)
            time.sleep(0.02)
        self.assertIsNotNone(replacement)
        self.assertEqual(replacement, [self.program, "--de", str(proc.pid), "--com-jogo"])
        deadline = time.time() + 20
        while "nome antigo" not in self.app_log() and time.time() < deadline:
            time.sleep(0.1)
        # Only the replacement got as far as the move: the first ended at once.
        self.assertEqual(self.app_log().count("configuracoes do nome antigo: Recusada"), 1)
        self.assertEqual(len(self.pkexec_calls()), 1)

    def running_copies(self):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe") == self.program:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        yield [a.decode() for a in f.read().split(b"\0")[:-1]]
            except OSError:
                continue

if __name__ == "__main__":
    unittest.main()
