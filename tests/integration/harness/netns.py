"""A network namespace a test makes for itself: a veth pair whose inner end
has the namespace's address and whose outer end (the peer, in the test's own
namespace) is the namespace's default route. Traffic from inside goes only to
the peer's test address, so nothing leaves the machine.

    with NetNamespace() as ns:
        game = start_fake_game(desk, wrap=ns.wrap)        # the game runs inside
        receiver.bind((ns.peer_address, 0))               # a test host outside

Needs root (CI runs as root); where `ip netns` is not permitted, entering
raises unittest.SkipTest with the reason.
"""

import itertools
import os
import shutil
import subprocess
import unittest

from .desktop import PINNED_X_SOCKETS, X_SOCKETS

_counter = itertools.count()

_SEE_PINNED_X_SOCKETS = (f'[ -z "${PINNED_X_SOCKETS}" ] || mount --bind "${PINNED_X_SOCKETS}" {X_SOCKETS} '
                         '|| exit 125; exec "$@"')


def _ip(*args, check=True):
    out = subprocess.run(["ip", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if check and out.returncode != 0:
        raise RuntimeError(f"ip {' '.join(args)} failed: {out.stderr.decode(errors='replace').strip()}")
    return out


class NetNamespace:
    def __init__(self):
        n = next(_counter)
        # Random, not the process id: tests may run in process namespaces of
        # their own, where every test has one of the same few ids.
        unique = int.from_bytes(os.urandom(4), "big")
        tag = f"{unique % 10000000}{n}"
        self.name = f"skarvel-test-{tag}"
        self.inner_link = f"skvn{tag}"[:15]
        self.outer_link = f"skvh{tag}"[:15]
        # A private /30 chosen per namespace, inside 10.213.0.0/16.
        block = (unique * 4 + n * 4) % 16384
        base = f"10.213.{block // 64}.{(block % 64) * 4}"
        prefix, last = base.rsplit(".", 1)
        self.peer_address = f"{prefix}.{int(last) + 1}"  # outside: the default route
        self.address = f"{prefix}.{int(last) + 2}"       # inside: the namespace's own
        self._made = False

    @property
    def wrap(self):
        """Put before a command to run it inside (ip netns exec execs it, so its pid stays).
        A program given a desktop's environment reaches that desktop's X
        server through the socket the desktop keeps (harness/desktop.py):
        ip netns exec gives it a mount namespace of its own, where that
        folder is put in place of the machine's socket folder."""
        return ["ip", "netns", "exec", self.name, "sh", "-c", _SEE_PINNED_X_SOCKETS, "sh"]

    def run(self, *cmd, check=True):
        """Runs a command inside; its output."""
        out = subprocess.run([*self.wrap, *cmd], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if check and out.returncode != 0:
            raise RuntimeError(f"{cmd[0]} failed inside {self.name}: {out.stderr.decode(errors='replace')}")
        return out.stdout.decode("utf-8", "replace")

    def __enter__(self):
        if shutil.which("ip") is None:
            raise unittest.SkipTest("network namespace tests need iproute2's ip")
        made = _ip("netns", "add", self.name, check=False)
        if made.returncode != 0:
            raise unittest.SkipTest("network namespaces are not permitted here (needs root): "
                                    + made.stderr.decode(errors="replace").strip())
        self._made = True
        try:
            _ip("link", "add", self.outer_link, "type", "veth", "peer", "name", self.inner_link)
            _ip("link", "set", self.inner_link, "netns", self.name)
            _ip("addr", "add", f"{self.peer_address}/30", "dev", self.outer_link)
            _ip("link", "set", self.outer_link, "up")
            _ip("-n", self.name, "addr", "add", f"{self.address}/30", "dev", self.inner_link)
            _ip("-n", self.name, "link", "set", self.inner_link, "up")
            _ip("-n", self.name, "link", "set", "lo", "up")
            _ip("-n", self.name, "route", "add", "default", "via", self.peer_address)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        # Deleting the namespace deletes the inner end, and with it the pair.
        if self._made:
            _ip("netns", "del", self.name, check=False)
            self._made = False
        _ip("link", "del", self.outer_link, check=False)
        return False
