"""Integration harness: a private X desktop and session bus running skarvel,
the fake game, a fake Steam tree and network namespaces for tests."""

import os
import sys

# Where the build could not wrap the tests in namespaces of their own, every
# test says so at its start, so a failure that comes from sharing the machine
# is not taken for the program's.
if os.environ.get("SKARVEL_TEST_ISOLATION"):
    print("note: " + os.environ["SKARVEL_TEST_ISOLATION"], file=sys.stderr, flush=True)

from .desktop import STARTUP_S, App, Desktop, wait_for, write_pages
from .fake_game import FakeGame, draw_ppm, game_scene, start_fake_game, write_ppm
from .netns import NetNamespace
from .processes import stat_fields
from .steam_tree import SteamTree, make_steam_tree
from .tray_watcher import TrayWatcher

__all__ = ["STARTUP_S", "App", "Desktop", "FakeGame", "NetNamespace", "SteamTree", "TrayWatcher", "draw_ppm", "game_scene",
           "make_steam_tree", "start_fake_game", "stat_fields", "wait_for", "write_pages", "write_ppm"]
