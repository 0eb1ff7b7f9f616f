"""The capture helper on its own, inside a network namespace the test makes:
what it sends for bad arguments, without its capture right, and how it ends
with the process it follows. (Its capture of the game's packets runs end to
end in test_positions_from_game_traffic.)"""

import ctypes
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from harness import NetNamespace

BUILD = os.environ.get("SKARVEL_BUILD_DIR", "")
HELPER = os.path.join(BUILD, "zor-helper")
TOKEN = "00112233445566778899aabbccddeeff"
CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def receiver_inside(ns):
    """A UDP socket on 127.0.0.1 of the namespace (loopback is per namespace)."""
    own = os.open("/proc/self/ns/net", os.O_RDONLY)
    target = os.open(f"/var/run/netns/{ns.name}", os.O_RDONLY)
    try:
        if _libc.setns(target, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
        finally:
            _libc.setns(own, CLONE_NEWNET)
    finally:
        os.close(own)
        os.close(target)
    return s


def received(sock, wait=1.0):
    """Every datagram that arrives until none has come for `wait` seconds: (kind, data)."""
    out = []
    sock.settimeout(wait)
    while True:
        try:
            d = sock.recv(70000)
        except socket.timeout:
            return out
        out.append((d[16], d[17:]) if d[:16] == bytes.fromhex(TOKEN) else ("foreign", d))


@unittest.skipUnless(os.geteuid() == 0 and os.path.exists(HELPER), "needs root and the built zor-helper")
class CaptureHelper(unittest.TestCase):
    def run_helper(self, ns, args, stdin=b"", prefix=(), timeout=10):
        return subprocess.run([*ns.wrap, *prefix, HELPER, *args], input=stdin, timeout=timeout,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def test_bad_arguments_end_it_before_anything_is_sent(self):
        with NetNamespace() as ns, receiver_inside(ns) as r:
            port = str(r.getsockname()[1])
            for args, stdin in [([port], b""), ([port, TOKEN], b""), (["70000", TOKEN, "0"], b""),
                                (["12a", TOKEN, "0"], b""), ([port, TOKEN[1:], "0"], b""),
                                ([port, "-", "0"], TOKEN[1:].encode() + b"\n"),
                                ([port, "-", "0"], b"")]:
                self.assertEqual(self.run_helper(ns, args, stdin), 0, args)
            self.assertEqual(received(r, 0.5), [])

    def test_without_its_capture_right_it_ends_after_the_address(self):
        user = pwd.getpwnam("nobody")
        folder = tempfile.mkdtemp(prefix="zor-helper-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, "zor-helper")
        shutil.copy(HELPER, copy)  # a copy carries no file capability
        as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
                   "--inh-caps=-all", "--bounding-set=-all"]
        with NetNamespace() as ns, receiver_inside(ns) as r:
            code = subprocess.run([*ns.wrap, *as_user, copy, str(r.getsockname()[1]), "-", "0"],
                                  input=(TOKEN + "\n").encode(), timeout=10).returncode
            self.assertEqual(code, 0)
            self.assertEqual(received(r), [(1, b"ligado"), (1, f"rede {ns.address}".encode())])

    def test_it_ends_when_its_input_ends_though_the_process_id_lives_on(self):
        # A restart replaces the program's image under the same process id;
        # the end of the held standard input is what tells the helper.
        with NetNamespace() as ns, receiver_inside(ns) as r:
            parent = subprocess.Popen(["sleep", "60"])
            helper = subprocess.Popen([*ns.wrap, HELPER, str(r.getsockname()[1]), "-", str(parent.pid)],
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                helper.stdin.write((TOKEN + "\n").encode())
                helper.stdin.flush()
                self.assertEqual(received(r), [(1, b"ligado"), (1, f"rede {ns.address}".encode()),
                                               (1, b"jogo fechado")])
                self.assertIsNone(helper.poll())
                helper.stdin.close()
                self.assertEqual(helper.wait(timeout=10), 0)
                self.assertIsNone(parent.poll())
            finally:
                for proc in (helper, parent):
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()

    def test_it_reports_no_game_and_ends_with_the_process_it_follows(self):
        with NetNamespace() as ns, receiver_inside(ns) as r:
            parent = subprocess.Popen(["sleep", "60"])
            helper = subprocess.Popen([*ns.wrap, HELPER, str(r.getsockname()[1]), TOKEN, str(parent.pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                self.assertEqual(received(r), [(1, b"ligado"), (1, f"rede {ns.address}".encode()),
                                               (1, b"jogo fechado")])
                self.assertIsNone(helper.poll())
                parent.kill()
                parent.wait()
                self.assertEqual(helper.wait(timeout=10), 0)
            finally:
                for proc in (helper, parent):
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
