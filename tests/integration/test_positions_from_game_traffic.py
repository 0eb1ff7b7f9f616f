"""The player's position from the game's own UDP traffic, end to end: the
fake game sends payloads with planted position vectors from inside a
network namespace the test makes; the real skarvel there starts the real
zor-helper, which captures them; a page receives "coord-update" with the
planted position and sees the source alive; a killed helper is reported and
started again, a killed game is reported without any further packet, and a new
game is announced before its first position."""

import json
import os
import re
import signal
import subprocess
import time
import unittest

from harness import Desktop, NetNamespace, STARTUP_S, start_fake_game, stat_fields, wait_for
from harness.game_packets import player_stream

PAGE = """<!doctype html><meta charset=utf-8><title>main</title><script src="probe.js"></script>"""
GATE = "<!doctype html><meta charset=utf-8><title>gate</title>"
PROBE = """
const api = window.skarvel;
(async () => {
  await api.listen('coord-update', (p) => console.log('COORD ' + JSON.stringify(p))).ready;
  // The router's copy for this window, under the name the main page listens to.
  await api.listen('coord-update:main', (p) => console.log('MAINCOPY ' + JSON.stringify(p))).ready;
  await api.listen('fonte-posicao', (p) => console.log('FONTE ' + JSON.stringify(p))).ready;
  await api.listen('turbo-status', (p) => console.log('STATUS ' + JSON.stringify(p))).ready;
  console.log('READY');
  setInterval(async () => console.log('TURBO ' + JSON.stringify(await api.invoke('turbo_get'))), 300);
})();
"""

X, Y, ALT = -2000.25, 3000.5, 50.0


class SessionBusInside:
    """A session bus inside the namespace: the desktop's listens on an abstract
    socket, which a program inside cannot reach (the X server it reaches
    through its socket file)."""

    def __init__(self, ns, env):
        self.proc = subprocess.Popen([*ns.wrap, "dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env)
        self.address = self.proc.stdout.readline().decode().strip()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
        return False


@unittest.skipUnless(os.geteuid() == 0, "the capture needs root to make a network namespace")
class PositionsFromGameTraffic(unittest.TestCase):
    def test_planted_positions_reach_a_page_and_a_killed_game_is_reported(self):
        with NetNamespace() as ns, Desktop() as desk, SessionBusInside(ns, desk.env) as bus:
            pages = {"renderer/index.html": PAGE, "renderer/probe.js": PROBE, "abertura/index.html": GATE}
            app = desk.start_app("--com-jogo", resources=pages, wrap=ns.wrap,
                                 env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
            app.wait_line("READY", timeout=STARTUP_S, also=lambda: "log:\n" + desk.log_text())

            # A normal player's game holds no capabilities; as root it would
            # hold all of them, and the helper, which gives its own up, could
            # then not read the game's sockets.
            game = start_fake_game(desk, wrap=[*ns.wrap, "setpriv", "--bounding-set=-all"])
            port = game.udp_bind(0)
            # Two minutes of traffic, stopped below: on a loaded machine the
            # steps before the helper's restart may take longer than a short stream.
            stream = game.udp_send((ns.peer_address, 9), player_stream(2400, 50, X, Y, ALT), interval_ms=50,
                                   from_port=port)

            coord = app.wait_line(r"COORD ", timeout=30)
            self.assertEqual(eval_json(coord), {"x": X, "y": Y, "alt": ALT, "yaw": 90.0})
            self.assertEqual(said(app, "FONTE"), [{"fonte": "jogo"}])
            # The program's own per-window copy reaches the page under its name.
            wait_for(lambda: said(app, "MAINCOPY"), 10, "no coord-update:main")
            self.assertEqual(said(app, "MAINCOPY")[0], {"x": X, "y": Y, "alt": ALT, "yaw": 90.0})
            wait_for(lambda: any(s["vivo"] and s["ajudante"] and s["jogo"] for s in said(app, "TURBO")),
                     20, "turbo_get never said the source is alive")
            self.assertIn("[app] leitura: ligada", desk.log_text())

            # A helper killed during traffic: the pages hear at once that the
            # source is off, and positions come back within 3 s.
            helper = helper_of(app.proc.pid)
            self.assertIsNotNone(helper, "no helper found under the program")
            statuses_before = len(said(app, "STATUS"))
            os.kill(helper, signal.SIGKILL)
            killed_at = time.monotonic()
            wait_for(lambda: any(not s["ligado"] for s in said(app, "STATUS")[statuses_before:]), 1.5,
                     "no turbo-status saying the helper is gone")
            wait_for(lambda: helper_of(app.proc.pid) not in (None, helper), 3, "the helper was not started again")
            coords_restarted = len(said(app, "COORD"))
            wait_for(lambda: len(said(app, "COORD")) > coords_restarted,
                     max(0.2, 3.5 - (time.monotonic() - killed_at)),
                     lambda: "positions did not come back within 3 s:\n" + desk.log_text())
            self.assertIn("[app] leitura: o ajudante terminou (saida 137), nova tentativa em 1 s", desk.log_text())
            self.assertFalse(is_zombie(helper), "the killed helper was left a zombie")

            # The game quits without a packet more: the port watch says so by
            # itself within 4 s.
            game.udp_stop(stream)
            statuses_before = len(said(app, "STATUS"))
            game.proc.kill()
            game.proc.wait()
            wait_for(lambda: any(not s["jogo"] for s in said(app, "STATUS")[statuses_before:]), 4,
                     "no turbo-status with the game closed", interval=0.1)

            # Another game starts: "jogo aberto" goes out before its first position.
            lines_before = len(app.lines)
            game = start_fake_game(desk, wrap=[*ns.wrap, "setpriv", "--bounding-set=-all"])
            port = game.udp_bind(0)
            game.udp_send((ns.peer_address, 9), player_stream(400, 50, X + 10, Y, ALT), interval_ms=50,
                          from_port=port)
            app.wait_line(r"COORD \{.*-1990\.25", timeout=20)
            later = app.lines[lines_before:]
            first_coord = next(i for i, line in enumerate(later) if "COORD " in line and "-1990.25" in line)
            opened = [i for i, line in enumerate(later) if re.search(r'STATUS .*"jogo":true', line)]
            self.assertTrue(opened and opened[0] < first_coord, "jogo aberto did not come before the first position")
            game.proc.kill()
            game.proc.wait()

            # A game holding capabilities the helper gave up: its sockets
            # cannot be read, and the log says so instead of nothing.
            game = start_fake_game(desk, wrap=ns.wrap)
            game.udp_bind(0)
            wait_for(lambda: "[app] leitura: ajudante: portas do jogo ilegiveis (processo " in desk.log_text(), 10,
                     lambda: "the unreadable game was not reported:\n" + desk.log_text())
            self.assertIn("sem permissao", desk.log_text())
            game.proc.kill()
            game.proc.wait()


def helper_of(program_pid):
    """The zor-helper running under the program started as `program_pid`."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() != "zor-helper":
                    continue
        except OSError:
            continue
        pid = int(entry)
        if is_zombie(pid):
            continue
        ancestor = pid
        while ancestor > 1:
            ancestor = parent_of(ancestor)
            if ancestor == program_pid:
                return pid
    return None


def parent_of(pid):
    fields = stat_fields(pid)
    return int(fields[1]) if fields else 0


def is_zombie(pid):
    fields = stat_fields(pid)
    return bool(fields) and fields[0] == "Z"


def said(app, word):
    """The JSON values the page logged after `word`, in order."""
    found = (re.search(r"\b" + word + r" (\{.*\})$", line) for line in list(app.lines))
    return [json.loads(m.group(1)) for m in found if m]


def eval_json(line):
    return json.loads(re.search(r"(\{.*\})$", line).group(1))


if __name__ == "__main__":
    unittest.main(verbosity=2)
