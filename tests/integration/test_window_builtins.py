"""The built-ins a page drives its own window with, through the real window
manager and toolkit: the main window's title-bar controls (minimise, the
maximise toggle, dragging), a popup menu and a menu bar whose items answer
clicks, and pictures decoded by the real image loader, oversized ones
refused, a FIFO never waited on."""

import json
import os
import re
import struct
import time
import unittest
import zlib

from harness import Desktop, STARTUP_S, wait_for


def png(width, height, rows=None):
    """An RGBA PNG; without `rows` only its header and a first chunk of
    zeros, a picture that declares its size and little else."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    raw = b"".join(b"\0" + bytes(row) for row in rows) if rows else bytes(1 + width * 4)
    return b"\x89PNG\r\n\x1a\n" + header + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


# Three by two, every pixel different, one half transparent.
PIXELS = [[255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255], [1, 2, 3, 4, 10, 20, 30, 128, 250, 251, 252, 253]]

# Laid out as the real main page's title bar is used: a press on the bar
# drags the window, buttons minimise and toggle maximised. Two more spots
# pop a menu up and give the window a menu bar.
MAIN = """<!doctype html><meta charset="utf-8"><title>main</title>
<style>html,body{margin:0;height:100%;background:#223}
#titlebar{position:fixed;left:0;top:0;right:0;height:40px;background:#446}
.spot{position:fixed;top:100px;width:120px;height:60px;background:#668}</style>
<div id="titlebar"></div>
<div class="spot" id="min" style="left:100px"></div><div class="spot" id="max" style="left:300px"></div>
<div class="spot" id="pop" style="left:500px"></div><div class="spot" id="bar" style="left:700px"></div>
<script src="main.js"></script>"""

MAIN_JS = """
const api = window.skarvel;
const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: String(e) }));
const tell = (cmd, args) => api.invoke(cmd, args).then(() => console.log('DID ' + cmd),
                                                       (e) => console.log('FAILED ' + cmd + ' ' + e));
const $ = (id) => document.getElementById(id);
(async () => {
  const out = {};
  const image = async (made) => {
    const r = await settle(made);
    if (!r.ok) return r;
    return { size: await api.invoke('image:size', { rid: r.ok }), rgba: await api.invoke('image:rgba', { rid: r.ok }) };
  };
  out.bytes = await image(api.invoke('image:from_bytes', { bytes: IMAGES.small }));
  out.widest = (await image(api.invoke('image:from_bytes', { bytes: IMAGES.widest }))).size;
  out.tooWide = await settle(api.invoke('image:from_bytes', { bytes: IMAGES.tooWide }));
  out.huge = await settle(api.invoke('image:from_bytes', { bytes: IMAGES.huge }));
  out.file = await image(api.invoke('image:from_path', { path: IMAGES.file }));
  out.fifo = await settle(api.invoke('image:from_path', { path: IMAGES.fifo }));
  out.folder = await settle(api.invoke('image:from_path', { path: IMAGES.folder }));
  console.log('RESULT ' + JSON.stringify(out));

  await api.listen('menu-event', (p) => console.log('MENU ' + p.id)).ready;
  const item = (id, text) => api.invoke('menu:new', { kind: 'text', id, text });
  const popupItems = [await item('um', 'Um'), await item('dois', 'Dois')];
  const popup = await api.invoke('menu:new', { kind: 'menu', items: popupItems });
  const fileItems = [await item('fechar', 'Fechar')];
  const file = await api.invoke('menu:new', { kind: 'submenu', text: 'Arquivo', items: fileItems });
  const bar = await api.invoke('menu:new', { kind: 'menu', items: [file] });
  addEventListener('resize', () => console.log('HEIGHT ' + innerHeight));

  $('titlebar').addEventListener('mousedown', (e) => { if (e.button === 0) tell('window:start_dragging'); });
  $('min').addEventListener('click', () => tell('window:minimize'));
  $('max').addEventListener('click', () => tell('window:toggle_maximize'));
  $('pop').addEventListener('click', () => tell('menu:popup', { rid: popup, x: 40, y: 300 }));
  $('bar').addEventListener('click', () => tell('menu:set_as_window_menu', { rid: bar }));
  await tell('window:show');
})();
"""

# The gate window, out of the way of the clicks.
GATE = """<!doctype html><meta charset="utf-8"><title>gate</title>
<script>window.skarvel.invoke('window:hide').then(() => console.log('GATE-HIDDEN'));</script>"""


def top_windows(desk):
    """The ids of the root window's children, mapped or not."""
    return {int(x, 16) for x in re.findall(r"^\s+(0x[0-9a-f]+)", desk.run("xwininfo", "-root", "-children"),
                                           re.MULTILINE)}


def wait_for_main(desk):
    """The main window, once shown at its size."""
    found = []

    def shown():
        found[:] = desk.windows("^Skarvel$", visible=True, size=(1180, 760))
        return bool(found)

    wait_for(shown, 15, "main window not shown")
    return found[0]


class WindowBuiltins(unittest.TestCase):
    def test_title_bar_controls_menus_and_images_on_the_real_desktop(self):
        with Desktop() as desk:
            picture = desk.root / "small.png"
            picture.write_bytes(png(3, 2, PIXELS))
            os.mkfifo(desk.root / "fifo.png")
            images = {"small": list(png(3, 2, PIXELS)), "widest": list(png(1024, 1)), "tooWide": list(png(1025, 1)),
                      "huge": list(png(30000, 30000)), "file": str(picture), "fifo": str(desk.root / "fifo.png"),
                      "folder": str(desk.root)}
            pages = {"renderer/index.html": MAIN, "abertura/index.html": GATE,
                     "renderer/main.js": "const IMAGES = " + json.dumps(images) + ";" + MAIN_JS}
            app = desk.start_app(resources=pages)

            def said(text, count=1, timeout=15):
                """Waits for the page's `count`th console line reading `text`."""
                rx = re.compile(r"CONSOLE LOG " + re.escape(text) + "$")
                wait_for(lambda: sum(bool(rx.search(line)) for line in app.lines) >= count, timeout,
                         lambda: f"no {count} lines {text!r}:\n" + "\n".join(app.lines))

            # Pictures: decoded to their own size and pixels; one side past
            # the bound, or a huge one declared in a tiny file, refused; a
            # FIFO answered at once (the interface would hang waiting for a
            # writer).
            [out] = app.results(timeout=STARTUP_S)
            self.assertEqual(out["bytes"], {"size": {"width": 3, "height": 2}, "rgba": PIXELS[0] + PIXELS[1]})
            self.assertEqual(out["file"], out["bytes"])
            self.assertEqual(out["widest"], {"width": 1024, "height": 1})
            for refused in ("tooWide", "huge", "fifo", "folder"):
                self.assertIn("err", out[refused], refused)

            said("DID window:show", timeout=STARTUP_S)
            said("GATE-HIDDEN")
            main = wait_for_main(desk)
            x, y, width, height = desk.geometry(main)

            # Minimise: iconified by the window manager, back on activation.
            desk.click(x + 160, y + 130)
            said("DID window:minimize")
            wait_for(lambda: "Iconic" in desk.xprop(main, "WM_STATE") and not desk.is_viewable(main), 10,
                     "the main window was not minimised")
            desk.xdotool("windowactivate", "--sync", str(main))
            wait_for(lambda: desk.is_viewable(main), 10, "the minimised main window did not come back")

            # The maximise toggle, both ways.
            desk.click(x + 360, y + 130)
            said("DID window:toggle_maximize")
            wait_for(lambda: "MAXIMIZED_VERT" in desk.xprop(main, "_NET_WM_STATE")
                     and "MAXIMIZED_HORZ" in desk.xprop(main, "_NET_WM_STATE"), 10, "not maximised")
            wait_for(lambda: desk.geometry(main)[2:] == (1920, 1080), 10,
                     lambda: f"maximised at {desk.geometry(main)}")
            mx, my = desk.geometry(main)[:2]
            desk.click(mx + 360, my + 130)
            said("DID window:toggle_maximize", count=2)
            wait_for(lambda: desk.geometry(main) == (x, y, width, height), 10,
                     lambda: f"not restored: {desk.geometry(main)}")
            self.assertNotIn("MAXIMIZED", desk.xprop(main, "_NET_WM_STATE"))

            # A press on the title bar hands the move to the window manager,
            # which follows the pointer until the release.
            desk.xdotool("mousemove", str(x + 600), str(y + 20))
            time.sleep(0.3)
            desk.xdotool("mousedown", "1")
            said("DID window:start_dragging")
            time.sleep(0.3)
            for step in range(1, 6):
                desk.xdotool("mousemove", str(x + 600 + 30 * step), str(y + 20 + 20 * step))
                time.sleep(0.1)
            desk.xdotool("mouseup", "1")
            wait_for(lambda: desk.geometry(main)[:2] == (x + 150, y + 100), 10,
                     lambda: f"the drag did not move the window: {desk.geometry(main)} from {(x, y)}")
            x, y = x + 150, y + 100

            def open_menu(at, before):
                """The menu window a click at `at` opens, as (id, geometry)."""
                desk.click(*at)
                found = []

                def shown():
                    # Toolkits map tiny helper windows too; a menu has room for its items.
                    found[:] = [w for w in top_windows(desk) - before if desk.is_viewable(w)
                                and min((desk.geometry(w, gone_ok=True) or (0, 0, 0, 0))[2:]) > 20]
                    return bool(found)

                wait_for(shown, 10, lambda: "no menu window appeared:\n" + "\n".join(app.lines[-8:])
                         + desk.run("xwininfo", "-root", "-tree"))
                return found[0], desk.geometry(found[0])

            # A popup menu where the page asked, relative to its window; its
            # item answers a click, and the menu goes.
            menu, (px, py, pw, ph) = open_menu((x + 560, y + 130), top_windows(desk))
            said("DID menu:popup")
            self.assertIn("Override Redirect State: yes", desk.run("xwininfo", "-id", str(menu)))
            self.assertLessEqual(abs(px - (x + 40)) + abs(py - (y + 300)), 24, (px, py, x, y))
            desk.click(px + pw // 2, py + ph // 4)
            said("MENU um")
            wait_for(lambda: not desk.is_viewable(menu), 10, "the popup menu stayed")

            # A menu bar above the page: the page is that much shorter, and
            # the bar's submenu opens and answers a click.
            before = top_windows(desk)
            desk.click(x + 760, y + 130)
            said("DID menu:set_as_window_menu")

            def page_height():
                told = map(re.compile(r"CONSOLE LOG HEIGHT (\d+)$").search, app.lines)
                heights = [int(m.group(1)) for m in told if m]
                return heights[-1] if heights and heights[-1] < height else None

            bar_height = height - wait_for(page_height, 10, "the page kept its height under the bar")
            self.assertTrue(10 < bar_height < 60, bar_height)
            self.assertEqual(desk.geometry(main)[2:], (width, height))
            _, (sx, sy, sw, sh) = open_menu((x + 20, y + bar_height // 2), before)
            self.assertLessEqual(abs(sy - (y + bar_height)), 12, (sy, y, bar_height))
            desk.click(sx + sw // 2, sy + sh // 2)
            said("MENU fechar")
            self.assertFalse(any("CONSOLE LOG FAILED" in line for line in app.lines), app.lines)


if __name__ == "__main__":
    unittest.main()
