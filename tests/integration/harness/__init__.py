"""Integration harness: a private X desktop and session bus running skarvel."""

from .desktop import App, Desktop, write_pages

__all__ = ["App", "Desktop", "write_pages"]
