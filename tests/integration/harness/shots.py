"""Screenshots compared by region: the pages' look checks."""

import subprocess
import time


def differing_pixels(first, last, region):
    """Pixels of `region` (x, y, width, height) that differ between two
    screenshots by more than rounding."""
    x, y, w, h = region
    crop = f"{w}x{h}+{x}+{y}"
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "1.5%", f"{first}[{crop}]", f"{last}[{crop}]",
                          "null:"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return int(float(out.stdout.decode().strip().split()[0]))


def settled_screenshot(desk, path, regions, patience=30):
    """A screenshot saved at `path` once `regions` look the same in two shots
    a second apart (other parts of the screen may keep changing); an
    AssertionError when they do not within `patience` seconds."""
    again = path.with_name("again-" + path.name)
    shot = desk.screenshot(path)
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        time.sleep(1)
        later = desk.screenshot(again)
        if all(differing_pixels(shot, later, r) == 0 for r in regions):
            return later
        shot = desk.screenshot(path)
    raise AssertionError(f"{path.name}: the screen did not settle within {patience} s")
