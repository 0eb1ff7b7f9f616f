"""A test-made network namespace: the fake game runs inside it, its default
route leads to the peer outside, and its datagrams reach a test host there
from the namespace's own address. Nothing is left behind."""

import os
import socket
import subprocess
import unittest

from harness import FakeGame, NetNamespace


class NetworkNamespace(unittest.TestCase):
    def test_game_inside_sends_to_a_test_host_through_the_peer(self):
        with NetNamespace() as ns:
            self.assertIn(f"default via {ns.peer_address}", ns.run("ip", "route", "show", "default"))
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as host, \
                    FakeGame(dict(os.environ), wrap=ns.wrap) as game:
                self.assertEqual(game.pid, game.proc.pid)  # the wrapper exec'd the game itself
                host.bind((ns.peer_address, 0))
                host.settimeout(10)
                port = game.udp_bind(0)
                game.udp_send(host.getsockname(), [b"one", b"two", b"three"], interval_ms=20, from_port=port)
                got = [host.recvfrom(64) for _ in range(3)]
            self.assertEqual([data for data, _ in got], [b"one", b"two", b"three"])
            self.assertEqual({sender for _, sender in got}, {(ns.address, port)})
            name, outer = ns.name, ns.outer_link
        listed = subprocess.run(["ip", "netns", "list"], stdout=subprocess.PIPE, text=True).stdout
        self.assertNotIn(name, listed)
        links = subprocess.run(["ip", "-o", "link"], stdout=subprocess.PIPE, text=True).stdout
        self.assertNotIn(outer, links)


if __name__ == "__main__":
    unittest.main(verbosity=2)  # a skip shows its reason
