"""The launcher zor-start on a desktop of its own: it starts the real program
beside it with --com-jogo when the fake game appears, not while the program
runs, reaps what it started, and ends with 0 when the option is off or the
program is gone."""

import fcntl
import json
import os
import shutil
import signal
import struct
import time
import unittest
from pathlib import Path

from harness import Desktop, STARTUP_S, start_fake_game, stat_fields, wait_for

PROGRAM = Path(os.environ["SKARVEL_BIN"]).resolve()
LAUNCHER = PROGRAM.with_name("zor-start")
PASS = 2.0  # the launcher looks every two seconds


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(entry)
            if fields and int(fields[1]) == pid:
                found.append(int(entry))
    return found


def hold_instance_lock(runtime):
    """The main program's instance lock, held as a running program holds it."""
    fd = os.open(runtime / "Kestrom-instancia.lock", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    whole_file = struct.pack("hh4xqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, whole_file)
    return fd


class Launcher(unittest.TestCase):
    def settings_folder(self, desk):
        folder = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel"
        folder.mkdir(parents=True, exist_ok=True)
        return folder

    def test_starts_the_program_when_the_game_appears_and_ends_when_the_option_goes_off(self):
        with Desktop() as desk:
            runtime = Path(desk.env["XDG_RUNTIME_DIR"])
            settings = self.settings_folder(desk)
            (settings / "settings.json").write_text(json.dumps({"autoGame": True, "lang": "en"}))
            env = dict(desk.env, ZOR_SEM_ADMIN="1")
            running = hold_instance_lock(runtime)

            launcher = desk.start_program(str(LAUNCHER), env=env)
            lock = runtime / "Kestrom-vigia.lock"
            wait_for(lock.exists, 5, "the launcher took no lock in the runtime folder")
            self.assertEqual(lock.stat().st_mode & 0o777, 0o600)
            second = desk.start_program(str(LAUNCHER), env=env)
            self.assertEqual(second.wait_exit(timeout=5), 0, "a second launcher did not end at once")

            # The game appears while the program runs: nothing is started.
            game = start_fake_game(desk)
            time.sleep(2 * PASS + 0.5)
            self.assertIsNone(launcher.proc.poll(), "the launcher ended")
            self.assertEqual(children(launcher.proc.pid), [])

            # The program is gone; the game goes and comes back: the program starts with it.
            os.close(running)
            game.stop()
            time.sleep(PASS + 0.5)
            game = start_fake_game(desk)
            wait_for(lambda: children(launcher.proc.pid), 2 * PASS + 5, "the program was not started")
            [pid] = children(launcher.proc.pid)
            # The child shows the launcher's command line until its exec, and none during it.
            command = lambda: Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:-1]
            wait_for(lambda: command() == [bytes(PROGRAM), b"--com-jogo"], 10,
                     lambda: f"the started child runs {command()}")
            self.assertEqual(os.readlink(f"/proc/{pid}/cwd"), str(PROGRAM.parent))
            self.assertEqual(int(stat_fields(pid)[3]), pid, "not in a session of its own")
            wait_for(lambda: "[app] inicio" in desk.log_text(), STARTUP_S,
                     lambda: "the program did not start up:\n" + desk.log_text())

            # The player closes it while the game runs: it is reaped, not started again.
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: not Path(f"/proc/{pid}").exists(), 10, "the ended program was left a zombie")
            time.sleep(PASS + 0.5)
            self.assertEqual(children(launcher.proc.pid), [])

            # The installer's jogo=0 switches the option off over the settings.
            (settings / "instalador.ini").write_text("jogo=0\n")
            self.assertEqual(launcher.wait_exit(timeout=PASS + 5), 0)
            game.stop()

    def test_ends_at_once_with_the_option_off_or_the_program_missing(self):
        with Desktop() as desk:
            alone = desk.root / "alone"
            alone.mkdir()
            shutil.copy(LAUNCHER, alone / "zor-start")
            settings = self.settings_folder(desk)
            for case, launcher, text in (("option off", LAUNCHER, {"autoGame": False}),
                                         ("no settings", LAUNCHER, None),
                                         ("no program beside it", alone / "zor-start", {"autoGame": True})):
                with self.subTest(case):
                    (settings / "settings.json").unlink(missing_ok=True)
                    if text is not None:
                        (settings / "settings.json").write_text(json.dumps(text))
                    self.assertEqual(desk.start_program(str(launcher)).wait_exit(timeout=5), 0)


if __name__ == "__main__":
    unittest.main()
