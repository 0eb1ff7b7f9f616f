"""What `make run` does before it starts the program, with something already
on the maker service's port: a service left by an earlier build of this tree
(another key and certificate, so the program would never pass its gate) is
replaced by this build's; anything else is left alone and the developer is
told what to do. The service's port: free again as soon as a service ends,
held by it alone while it runs, and, once chosen, kept across `make clean`."""

import errno
import os
import signal
import socket
import ssl
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness.desktop import wait_for
from harness.maker_service import Unavailable, _port_taken

BUILD = Path(os.environ.get("SKARVEL_BUILD_DIR", "."))
SERVICE = os.environ.get("MAKER_SERVICE", "")
STATE = Path(os.environ.get("MAKER_STATE", "."))
PORT = int(os.environ.get("MAKER_PORT", "0"))
SOURCE = Path(__file__).resolve().parents[2]


def alive(proc):
    return proc.poll() is None


def closing_on(port):
    """Whether a TCP connection on this local port is closing (FIN_WAIT1,
    FIN_WAIT2, TIME_WAIT, CLOSING or LAST_ACK), as this network namespace sees."""
    with open("/proc/net/tcp") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return any(int(row[1].split(":")[1], 16) == port and row[3] in ("04", "05", "06", "0B", "09") for row in rows)


class MakerServiceUp(unittest.TestCase):
    def setUp(self):
        if not (SERVICE and PORT):
            raise unittest.SkipTest("the build does not use the local maker service")
        if _port_taken(PORT):
            raise unittest.SkipTest(f"127.0.0.1:{PORT} is taken (a maker service from `make run`?)")
        self.root = Path(tempfile.mkdtemp(prefix="skarvel-up-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.root)])
        self.addCleanup(self.stop_started)

    def stop_started(self):
        """Ends the service the script started, if it did."""
        try:
            pid = int((STATE / "service.pid").read_text())
        except (OSError, ValueError):
            return
        if _port_taken(PORT):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            wait_for(lambda: not _port_taken(PORT), 10, "the started service did not end")

    def listen(self, command):
        proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: alive(proc) and (proc.kill(), proc.wait()))
        wait_for(lambda: _port_taken(PORT) or not alive(proc), 10, "nothing listened")
        self.assertTrue(alive(proc))
        return proc

    def up(self):
        return subprocess.run(["bash", str(BUILD / "maker-service-up.sh")], capture_output=True, text=True,
                              timeout=60)

    def probe(self):
        return subprocess.run([SERVICE, "--state", str(STATE), "--port", str(PORT), "--probe"],
                              capture_output=True, timeout=30).returncode

    def test_an_earlier_builds_service_is_replaced_by_this_builds(self):
        # This tree's service program with a state folder of its own: another
        # key and certificate, as after `make clean`.
        stale = self.listen([SERVICE, "--state", str(self.root / "old-state"), "--port", str(PORT)])
        self.assertEqual(self.probe(), 1)
        done = self.up()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("stopping the maker service of an earlier build", done.stdout)
        wait_for(lambda: not alive(stale), 5, "the earlier build's service still runs")
        self.assertEqual(self.probe(), 0)
        # This build's answering already: nothing to do, nothing said.
        again = self.up()
        self.assertEqual((again.returncode, again.stdout, again.stderr), (0, "", ""))

    def test_a_stopped_service_leaves_its_port_free_and_a_running_one_holds_it_alone(self):
        state = self.root / "state"
        command = [SERVICE, "--state", str(state), "--port", str(PORT)]
        first = self.listen(command)
        # A client that keeps its connection open after an answer, as the
        # program's does: once the service ends, its side of that connection
        # stays on the port (FIN_WAIT2) for up to a minute.
        tls = ssl.create_default_context(cafile=str(state / "tls" / "cert.pem"))
        tls.check_hostname = False
        held = tls.wrap_socket(socket.create_connection(("127.0.0.1", PORT), timeout=10))
        self.addCleanup(held.close)
        held.sendall(b"GET /v1/chave HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += held.recv(4096) or self.fail("the service closed the connection: " + repr(answer))
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer)
        first.terminate()
        first.wait(timeout=10)
        self.assertTrue(closing_on(PORT), "nothing of the stopped service stays on its port")

        # Another program (a plain listener, as most are) may take the port at once...
        with socket.socket() as other:
            other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            other.bind(("127.0.0.1", PORT))
            other.listen()
        # ...and so may the service itself, started again right away.
        second = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (second.kill(), second.communicate()))
        said = second.stdout.readline() + second.stdout.readline()
        if "servindo em" not in said:
            second.wait(timeout=10)
            self.fail("the service did not listen again:\n" + said + second.stderr.read())
        # While it runs, nothing else listens on its port beside it, not even
        # a program of the same user asking to share it.
        with socket.socket() as sharer:
            sharer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
            with self.assertRaises(OSError) as refused:
                sharer.bind(("127.0.0.1", PORT))
            self.assertEqual(refused.exception.errno, errno.EADDRINUSE)

    def test_another_program_on_the_port_is_left_alone_and_named(self):
        code = ("import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); "
                f"s.bind(('127.0.0.1', {PORT})); s.listen(); c=[s.accept()[0].close() for _ in iter(int, 1)]")
        other = self.listen(["python3", "-c", code])
        done = self.up()
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("not as this build's maker service", done.stderr)
        self.assertIn("SKARVEL_MAKER_PORT", done.stderr)
        self.assertTrue(alive(other), "another program was stopped")


class PortAcrossClean(unittest.TestCase):
    """The port chosen once for `make run` outlives `make clean`: the next
    clean build configures the same one, so it meets (and replaces) the
    service the earlier build left there instead of moving away silently."""

    def test_the_chosen_port_survives_make_clean(self):
        work = Path(tempfile.mkdtemp(prefix="skarvel-port-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(work)])
        # The Makefile as it is, run in a folder of its own: the packages
        # step does nothing there, and cmake only says what it was given.
        (work / "scripts").mkdir()
        (work / "scripts" / "install-deps.sh").write_text("")
        (work / "bin").mkdir()
        calls = work / "cmake-calls"
        (work / "bin" / "cmake").write_text(f'#!/bin/sh\necho "$*" >>{calls}\n')
        (work / "bin" / "cmake").chmod(0o755)
        env = {**os.environ, "PATH": f"{work / 'bin'}:{os.environ['PATH']}"}
        env.pop("SKARVEL_MAKER_PORT", None)

        def configure(*args):
            calls.write_text("")
            subprocess.run(["make", "-s", "-C", str(work), "-f", str(SOURCE / "Makefile"), "configure", *args],
                           env=env, check=True, stdout=subprocess.DEVNULL)
            return calls.read_text()

        self.assertNotIn("SKARVEL_MAKER_PORT", configure())
        self.assertIn("-DSKARVEL_MAKER_PORT=27900 ", configure("SKARVEL_MAKER_PORT=27900"))
        (work / "build").mkdir()
        subprocess.run(["make", "-s", "-C", str(work), "-f", str(SOURCE / "Makefile"), "clean"], env=env,
                       check=True)
        self.assertFalse((work / "build").exists())
        self.assertIn("-DSKARVEL_MAKER_PORT=27900 ", configure())
        self.assertIn("-DSKARVEL_MAKER_PORT=27830 ", configure("SKARVEL_MAKER_PORT=27830"))
        self.assertIn("-DSKARVEL_MAKER_PORT=27830 ", configure())


if __name__ == "__main__":
    unittest.main()
