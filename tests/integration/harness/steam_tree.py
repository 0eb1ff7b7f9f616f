"""A fake Steam installation under a test HOME, laid out as Steam lays it out
on Linux: a Steam root (symlinked from ~/.steam/steam and ~/.steam/root) whose
libraryfolders.vdf lists a second library, which holds the game's app manifest,
its install folder and its Proton prefix.

    tree = make_steam_tree(desk.env["HOME"], buildid=12345678, lastupdated=1700000000)
    tree.local_app_data   # the game's LocalAppData inside the prefix
"""

import os
from dataclasses import dataclass
from pathlib import Path

APP_ID = 376210


@dataclass
class SteamTree:
    home: Path
    root: Path            # the Steam root
    library: Path         # the library holding the game
    manifest: Path        # <library>/steamapps/appmanifest_376210.acf
    local_app_data: Path  # <library>/steamapps/compatdata/376210/pfx/drive_c/users/steamuser/AppData/Local

    def write_manifest(self, buildid, lastupdated, mtime=None):
        """Rewrites the app manifest (as a Steam update does); mtime in seconds since 1970."""
        self.manifest.write_text(_manifest_text(buildid, lastupdated), encoding="utf-8")
        if mtime is not None:
            os.utime(self.manifest, (mtime, mtime))


def _manifest_text(buildid, lastupdated):
    return (
        '"AppState"\n{\n'
        f'\t"appid"\t\t"{APP_ID}"\n'
        '\t"universe"\t\t"1"\n'
        '\t"name"\t\t"The Isle"\n'
        '\t"StateFlags"\t\t"4"\n'
        '\t"installdir"\t\t"The Isle"\n'
        f'\t"LastUpdated"\t\t"{lastupdated}"\n'
        '\t"SizeOnDisk"\t\t"0"\n'
        f'\t"buildid"\t\t"{buildid}"\n'
        '\t"LastOwner"\t\t"0"\n'
        '\t"AutoUpdateBehavior"\t\t"0"\n'
        '\t"AllowOtherDownloadsWhileRunning"\t\t"0"\n'
        '\t"ScheduledAutoUpdate"\t\t"0"\n'
        '\t"InstalledDepots"\n\t{\n\t}\n'
        '}\n')


def _library_entry(index, path, apps):
    app_lines = "".join(f'\t\t\t"{app}"\t\t"0"\n' for app in apps)
    return (f'\t"{index}"\n\t{{\n'
            f'\t\t"path"\t\t"{path}"\n'
            '\t\t"label"\t\t""\n'
            '\t\t"contentid"\t\t"0"\n'
            '\t\t"totalsize"\t\t"0"\n'
            f'\t\t"apps"\n\t\t{{\n{app_lines}\t\t}}\n'
            '\t}\n')


def make_steam_tree(home, buildid=12345678, lastupdated=1700000000, library=None, flatpak=False):
    """Makes the tree; `library` defaults to a folder "SteamLibrary" beside HOME.
    With `flatpak`, the root is the Flatpak one and ~/.steam is not made."""
    home = Path(home)
    if flatpak:
        root = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam"
    else:
        root = home / ".local/share/Steam"
    library = Path(library) if library is not None else home.parent / "SteamLibrary"
    (root / "steamapps").mkdir(parents=True, exist_ok=True)
    if not flatpak:
        (home / ".steam").mkdir(exist_ok=True)
        for name in ("steam", "root"):
            link = home / ".steam" / name
            if not link.is_symlink():
                link.symlink_to(root)
    (root / "steamapps" / "libraryfolders.vdf").write_text(
        '"libraryfolders"\n{\n' + _library_entry(0, root, [228980]) + _library_entry(1, library, [APP_ID]) + "}\n",
        encoding="utf-8")

    steamapps = library / "steamapps"
    (steamapps / "common" / "The Isle").mkdir(parents=True, exist_ok=True)
    local = steamapps / f"compatdata/{APP_ID}/pfx/drive_c/users/steamuser/AppData/Local"
    local.mkdir(parents=True, exist_ok=True)
    tree = SteamTree(home=home, root=root, library=library, manifest=steamapps / f"appmanifest_{APP_ID}.acf",
                     local_app_data=local)
    tree.write_manifest(buildid, lastupdated)
    return tree
