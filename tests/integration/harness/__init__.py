"""Integration harness: a private X desktop and session bus running skarvel."""

from .desktop import App, Desktop, wait_for, write_pages

__all__ = ["App", "Desktop", "wait_for", "write_pages"]
