"""The tray icon of the running program, seen from a stand-in for the
desktop's tray watcher on the test desktop's session bus: registration, the
menu in the user's language, the left click before the gate has passed,
registering again when the watcher restarts, and quitting from the menu."""

import json
import re
import time
import unittest
from pathlib import Path

from harness import Desktop, TrayWatcher as Watcher

ITEM = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"
MENU_PATH = "/StatusNotifierItem/Menu"


def gdbus(desk, dest, path, method, *args):
    return desk.run("gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method,
                    "--", *args).strip()


def prop(desk, service, name):
    return gdbus(desk, service, ITEM_PATH, "org.freedesktop.DBus.Properties.Get", ITEM, name)


def menu(desk, service):
    """(id, label or None, toggle-state or None) of the menu's entries."""
    text = gdbus(desk, service, MENU_PATH, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
    entries = []
    for item_id, props in re.findall(r"<\((\d+), \{(.*?)\}, @av \[\]\)>", text):
        label = re.search(r"'label': <'(.*?)'>", props)
        state = re.search(r"'toggle-state': <(\d+)>", props)
        entries.append((int(item_id), label and label.group(1), state and int(state.group(1))))
    return entries


class TrayIcon(unittest.TestCase):
    def test_icon_menu_left_click_watcher_restart_and_quit(self):
        with Desktop() as desk:
            watcher = Watcher(desk.env)
            self.addCleanup(watcher.close)
            watcher.own()
            settings = Path(desk.env["XDG_CONFIG_HOME"]) / "Skarvel" / "settings.json"
            settings.parent.mkdir(parents=True, exist_ok=True)
            settings.write_text(json.dumps({"lang": "de", "displays": {"coords": False}}), encoding="utf-8")
            # Started with the game: no gate window until the icon asks for one.
            app = desk.start_app("--com-jogo")

            service = watcher.expect("registered")[0]
            # The set-up built the overlays and the map-screen button, all hidden.
            for label in ("minimap", "coords", "stats", "tabbtn"):
                desk.wait_window(f"^{label}$", visible=False)
                self.assertEqual(desk.windows(f"^{label}$", visible=True), [], label)
            # Desktops list items and keep their shown/hidden choice by this id.
            self.assertEqual(prop(desk, service, "Id"), "(<'Skarvel'>,)")
            self.assertIn("'Skarvel'", prop(desk, service, "ToolTip"))
            self.assertEqual(prop(desk, service, "ItemIsMenu"), "(<false>,)")
            self.assertRegex(prop(desk, service, "IconPixmap"), r"^\(<\[\(128, 128, \[byte 0x")

            entries = menu(desk, service)
            self.assertEqual([label for _, label, _ in entries],
                             ["Skarvel", None, "Minikarte", "Lat/Long/Alt", "Dino-Panel", None, "Nur Minikarte",
                              "Alles anzeigen", None, "Mit The Isle öffnen und schließen", None,
                              "Fenster öffnen", "Beenden"])
            self.assertEqual([state for _, _, state in entries[2:5]], [1, 0, 1])

            # No maker service answers here, so the gate's first failed check
            # opens the gate window even when started with the game. Minimised,
            # it is brought back by the left click, since the gate has not passed.
            first = desk.wait_window("^Skarvel$", visible=True)
            desk.xdotool("windowminimize", "--sync", str(first))
            self.assertEqual(desk.windows("^Skarvel$", visible=True), [])
            gdbus(desk, service, ITEM_PATH, ITEM + ".Activate", "5", "5")
            gate = desk.wait_window("^Skarvel$", visible=True)
            self.assertEqual(desk.geometry(gate)[2:], (360, 440))

            # A panel that restarts shows the icon again.
            watcher.unown()
            watcher.own()
            self.assertEqual(watcher.expect("registered")[0], service)

            gdbus(desk, service, MENU_PATH, "com.canonical.dbusmenu.Event", str(entries[-1][0]), "clicked",
                  "<0>", "0")
            self.assertEqual(app.wait_exit(15), 0)


if __name__ == "__main__":
    unittest.main()
