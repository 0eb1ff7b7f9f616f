"""Integration harness: a private X desktop and session bus running skarvel,
the fake game, a fake Steam tree and network namespaces for tests."""

from .desktop import App, Desktop, wait_for, write_pages
from .fake_game import FakeGame, draw_ppm, game_scene, start_fake_game, write_ppm
from .netns import NetNamespace
from .steam_tree import SteamTree, make_steam_tree

__all__ = ["App", "Desktop", "FakeGame", "NetNamespace", "SteamTree", "draw_ppm", "game_scene", "make_steam_tree",
           "start_fake_game", "wait_for", "write_pages", "write_ppm"]
