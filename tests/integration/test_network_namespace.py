"""A test-made network namespace: the fake game runs inside it, its default
route leads to the peer outside, and its datagrams reach a test host there
from the namespace's own address; its window reaches the test's desktop even
when another X server took that display's socket file. Nothing is left
behind."""

import os
import socket
import subprocess
import unittest
from pathlib import Path

from harness import Desktop, FakeGame, NetNamespace, start_fake_game, wait_for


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

    def test_game_inside_opens_its_window_on_the_test_desktop_whose_socket_file_was_taken(self):
        with NetNamespace() as ns, Desktop(compositor=False) as desk:
            # An X server in a network namespace of its own that shares the
            # socket folder (another test's, say) takes the same display
            # number: its abstract socket is free there, and it replaces the
            # socket file.
            socket_file = Path(f"/tmp/.X11-unix/X{desk.display[1:]}")
            ours = socket_file.stat().st_ino
            other = subprocess.Popen(["unshare", "--net", "Xvfb", desk.display, "-nolisten", "tcp", "-noreset"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for(lambda: socket_file.exists() and socket_file.stat().st_ino != ours, 30,
                         "the other server did not take the socket file")
                game = start_fake_game(desk, wrap=ns.wrap)
                window = game.open_window(320, 200, 40, 40)
                self.assertIn(window, desk.windows("^The Isle$"))
            finally:
                other.terminate()
                other.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)  # a skip shows its reason
