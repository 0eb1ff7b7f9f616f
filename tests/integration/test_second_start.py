"""One program at a time, whatever session bus each start reached. Two starts
without a session bus address, or each on a bus of its own: the second hands
over to the first and ends. A start by hand while a forced
update hands over to the new version, with and without a session bus: it
waits for the hand-over, then hands over to the new version, which stays the
one program, holding the instance and running from an installation that
exists."""

import fcntl
import json
import os
import shutil
import signal
import struct
import threading
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S, stat_fields, wait_for, write_pages
from harness.maker_service import MakerService, Unavailable
from test_update import gate_test_env, install, policy, publish, release_with_program, staging_of

GATE_CLOSES_ITSELF = """<!doctype html><meta charset="utf-8"><title>gate</title>
<script>
console.log('GATE-OPEN');
setTimeout(() => window.skarvel.invoke('window:close'), 300);
</script>"""

QUIET = "<!doctype html><meta charset=utf-8><title>quiet</title>"

# The new version as a slow machine starts it: held before it runs until the
# test lets it go; a start by hand goes straight on.
SLOW_NEW_VERSION = """#!/bin/sh
if [ -n "$SKARVEL_TROCA_FD" ]; then
  while [ ! -e '{go}' ]; do sleep 0.05; done
fi
exec "$(dirname "$0")/skarvel-nova" "$@"
"""


def without_bus(env):
    return {k: v for k, v in env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}


def programs_under(root):
    """The running main programs started from under `root` (a deleted one
    included), by id and executable; a child forked by one is no instance."""
    running = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            exe = os.readlink(entry / "exe")
        except OSError:
            continue
        fields = stat_fields(entry.name)
        if exe.startswith(str(root)) and Path(exe).name.startswith("skarvel") and fields:
            running[int(entry.name)] = (exe, int(fields[1]))
    return {pid: exe for pid, (exe, parent) in running.items() if parent not in running}


def exit_code(app, timeout, why):
    """The program's exit status once it ended; fails with `why` (and its
    output) when it still runs after `timeout` s."""
    wait_for(lambda: app.proc.poll() is not None, timeout,
             lambda: (why() if callable(why) else why) + "\noutput:\n" + "\n".join(app.lines))
    return app.proc.returncode


def lock_is_held(path):
    """Whether a process holds the lock, asked without taking it (F_OFD_GETLK)."""
    F_OFD_GETLK = 36
    layout = "hhxxxxqqixxxx"  # struct flock on x86-64
    with open(path, "rb") as lock:
        answer = fcntl.fcntl(lock, F_OFD_GETLK, struct.pack(layout, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
    return struct.unpack(layout, answer)[0] != fcntl.F_UNLCK


class SecondStart(unittest.TestCase):
    def test_two_starts_each_on_a_bus_of_its_own_or_none_leave_one_program(self):
        """Without a bus address GLib reaches a bus by itself; under
        dbus-run-session (the README's headless line) each start has one of
        its own, on which it is the application's only owner."""
        cases = [("no bus address", ()), ("a bus of its own each", ("dbus-run-session", "--"))]
        for what, wrap in cases:
            with self.subTest(what), Desktop() as desk:
                pages = write_pages(desk.root / "resources", {"renderer/index.html": QUIET,
                                                              "abertura/index.html": GATE_CLOSES_ITSELF})
                env = {**without_bus(desk.env), "SKARVEL_PAGE_CONSOLE": "1", "SKARVEL_RESOURCE_DIR": str(pages)}
                command = [*wrap, os.environ["SKARVEL_BIN"]]
                first = desk.start_program(*command, env=env)
                first.wait_line("GATE-OPEN", timeout=STARTUP_S)
                desk.wait_no_window("^Skarvel$")  # the gate window closed itself
                second = desk.start_program(*command, env=env)
                self.assertEqual(exit_code(second, STARTUP_S, "the second start runs on as a program of its own"), 0)
                # The first shows its gate window again (the gate has not passed).
                wait_for(lambda: sum("GATE-OPEN" in line for line in first.lines) >= 2, 15,
                         lambda: "the first program did not show itself:\n" + "\n".join(first.lines))
                self.assertFalse(any("GATE-OPEN" in line for line in second.lines), second.lines)
                self.assertIsNone(first.proc.poll())

    def test_a_start_by_hand_during_the_hand_over_leaves_the_new_version_alone(self):
        try:
            service = MakerService(policy(1, "2.7.0"))
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            lock_path = Path(desk.env["XDG_RUNTIME_DIR"]) / "Kestrom-instancia.lock"
            for rev, version, bus in ((10, "2.7.10", True), (20, "2.7.20", False)):
                with self.subTest("with a session bus" if bus else "without a session bus"):
                    env = gate_test_env(desk, name="pages-" + version)
                    if not bus:
                        env = without_bus(env)
                    prefix = desk.root / ("prefix-" + version)
                    program_dir = install(prefix)
                    program = program_dir / "skarvel"
                    # The new version is this build again, slowed, under a name of its own.
                    go = desk.root / ("go-" + version)
                    release = desk.root / ("release-" + version)
                    shutil.copytree(program_dir, release, symlinks=True)
                    (release / "skarvel").rename(release / "skarvel-nova")
                    (release / "skarvel").write_text(SLOW_NEW_VERSION.format(go=go))
                    (release / "skarvel").chmod(0o755)
                    publish(service, version, release)
                    service.set_policy(policy(rev, version))

                    log_length = len(desk.log_text())
                    log = lambda: "log:\n" + desk.log_text()[log_length:]
                    old = desk.start_program(str(program), env=env)
                    self.addCleanup(old.stop)

                    def new_version_recorded():
                        for record in [*staging_of(desk).glob(".skarvel-atualizacao-*/troca.json"),
                                       *program_dir.parent.glob(".skarvel-atualizacao-*/troca.json")]:
                            try:
                                if json.loads(record.read_text()).get("pid"):
                                    return True
                            except (OSError, ValueError):
                                pass
                        return False
                    # Recorded: the old program has let go of the instance and its bus name.
                    wait_for(new_version_recorded, STARTUP_S, log)
                    # The new version is this build: let it pass the gate.
                    service.set_policy(policy(rev + 1, "2.7.0"))

                    hand_from = len(desk.log_text())
                    hand = desk.start_program(str(program), env=env)
                    self.addCleanup(hand.stop)
                    # The start by hand has seen the hand-over (or, wrongly, taken the instance).
                    wait_for(lambda: any(text in desk.log_text()[hand_from:] for text in
                                         ("troca de versao em andamento", "inicio 2.7.0")), STARTUP_S, log)
                    go.touch()

                    self.assertEqual(exit_code(old, 60, lambda: "the old program stays: the hand-over failed\n" + log()), 0)
                    self.assertEqual(exit_code(hand, STARTUP_S, lambda: "the start by hand runs on\n" + log()), 0)
                    running = programs_under(prefix)
                    self.assertEqual(list(running.values()), [str(program_dir / "skarvel-nova")], log())
                    self.assertTrue(lock_is_held(lock_path), "nobody holds the instance")
                    new = next(iter(running))
                    os.kill(new, signal.SIGTERM)
                    wait_for(lambda: not Path(f"/proc/{new}").exists() or stat_fields(str(new))[0] == "Z", 15,
                             "the new version did not end")

    def test_after_a_failed_hand_over_the_old_program_takes_the_instance_back_once_free(self):
        try:
            service = MakerService(policy(1, "2.7.0"))
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        with service, Desktop() as desk:
            lock_path = Path(desk.env["XDG_RUNTIME_DIR"]) / "Kestrom-instancia.lock"
            env = gate_test_env(desk)
            program_dir = install(desk.root / "prefix")
            program = program_dir / "skarvel"
            # It passes the start check, then fails at its start.
            release = release_with_program(program_dir, desk.root / "release",
                                           '#!/bin/sh\n[ "$1" = --verificar-inicio ] && exit 0\nexit 3\n')
            publish(service, "2.7.30", release)
            service.set_policy(policy(30, "2.7.30"))

            log = lambda: "log:\n" + desk.log_text()
            old = desk.start_program(str(program), env=env)
            self.addCleanup(old.stop)
            wait_for(lambda: "inicio 2.7.0" in desk.log_text(), STARTUP_S, log)
            # Another process queued on the instance takes it the moment the
            # old program lets go, and holds it while the hand-over fails.
            held = open(lock_path, "r+b")
            self.addCleanup(held.close)
            taken = threading.Event()
            threading.Thread(target=lambda: (fcntl.lockf(held, fcntl.LOCK_EX), taken.set()), daemon=True).start()
            old.wait_line(r"GATE-VIEW atualizando \| A atualização para a versão 2\.7\.30 falhou", also=log)
            self.assertTrue(taken.is_set(), "the instance was never let go")
            service.set_policy(policy(31, "2.7.0"))
            held.close()
            wait_for(lambda: lock_is_held(lock_path), 15, "the old program did not take the instance back")

            hand = desk.start_program(str(program), env=env)
            self.addCleanup(hand.stop)
            self.assertEqual(exit_code(hand, STARTUP_S, "the start by hand runs on beside the old program"), 0)
            self.assertIsNone(old.proc.poll(), "the old program ended")


if __name__ == "__main__":
    unittest.main()
