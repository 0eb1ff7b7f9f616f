"""A page served through zorb talks to the program: commands, events, the
shell's built-in modules (a tray icon of its own beside the program's),
refusals."""

import re
import time
import unittest

from harness import Desktop, STARTUP_S, TrayWatcher

MAIN = "<!doctype html><meta charset=utf-8><title>main</title>"

GATE = """<!doctype html><meta charset="utf-8"><title>gate</title>
<iframe sandbox="allow-scripts" srcdoc="<script src='zorb://localhost/abertura/frame.js'></script>"></iframe>
<script src="bridge.js"></script>
"""

# The frame has another (opaque) origin: no page API, and a forged call fails.
FRAME = """
const out = { api: typeof window.skarvel };
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.skarvel;
if (!channel) {
  out.frame = 'no channel';
  console.log('FRAME ' + JSON.stringify(out));
} else {
  channel.postMessage({ key: '0'.repeat(32), cmd: 'app:name', args: null })
    .then((v) => { out.frame = 'answered ' + JSON.stringify(v); })
    .catch((e) => { out.frame = 'refused ' + String(e && e.message || e); })
    .finally(() => console.log('FRAME ' + JSON.stringify(out)));
}
"""

BRIDGE = """
const api = window.skarvel;
const out = {};
const heard = [];
const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
(async () => {
  out.version = await settle(api.invoke('app:version'));
  out.unknown = await settle(api.invoke('no_such_thing', { a: 1 }));
  out.denied = await settle(api.invoke('window:set_size', { width: 10, height: 10 }));
  out.badEvent = await settle(api.invoke('event:emit', { event: 'a b', payload: 1 }));
  out.queries = {};
  for (const q of ['scale_factor', 'inner_size', 'is_visible', 'is_decorated', 'title', 'available_monitors']) {
    out.queries[q] = await api.invoke('window:' + q);
  }
  out.forged = await settle(window.webkit.messageHandlers.skarvel.postMessage({ key: 'x', cmd: 'app:name' }));
  const nest = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };
  out.deep = [await settle(api.invoke('app:version', { a: nest(300) })),
              await settle(api.invoke('app:version', { a: nest(10000) })),
              await settle(api.invoke('app:version', { a: nest(100) }))];

  const unlisten = api.listen('ping', (p) => heard.push(['ping', p]));
  await unlisten.ready;
  await api.listen('only-me', (p) => heard.push(['only-me', p])).ready;
  await api.emit('ping', { text: "quote ' and </script> and \\u2028" });
  await api.invoke('event:emit_to', { target: 'main', event: 'only-me', payload: 'not for this window' });
  await api.invoke('event:emit_to', { target: 'abertura', event: 'only-me', payload: 'for this window' });
  unlisten();
  await api.invoke('event:unlisten', { event: 'ping' });
  await api.emit('ping', 'after unlisten');
  await new Promise((r) => setTimeout(r, 300));
  out.heard = heard;

  const m = {};
  m.windows = await api.invoke('app:supports_multiple_windows');
  m.image = await api.invoke('image:new', { width: 1, height: 1, rgba: [255, 0, 0, 255] });
  m.imageSize = await api.invoke('image:size', { rid: m.image });
  const quit = await api.invoke('menu:new', { kind: 'text', id: 'quit', text: 'Quit' });
  const mini = await api.invoke('menu:new', { kind: 'check', id: 'mini', text: 'Mini', checked: true });
  const menu = await api.invoke('menu:new', { kind: 'menu', items: [quit, mini] });
  m.items = (await api.invoke('menu:items', { rid: menu })).map((i) => i.id + ':' + i.checked);
  m.join = await api.invoke('path:join', { paths: ['a', '../b', 'c.txt'] });
  m.ext = await api.invoke('path:extname', { path: m.join });
  m.tray = await settle(api.invoke('tray:new', { id: 'page-tray', icon: m.image, menu, tooltip: 'from the page' }));
  await api.invoke('tray:new', { id: 'dropped' });
  m.closed = await api.invoke('resources:close', { rid: quit });
  m.view = await api.invoke('webview:size');
  m.theme = await api.invoke('window:theme');
  m.monitor = (await api.invoke('window:monitor_from_point', { x: 10, y: 10 })).size;
  m.refused = await settle(api.invoke('window:set_title', { title: 'x' }));
  m.badArgs = await settle(api.invoke('menu:new', { kind: 'radio' }));
  // A click in the page's tray menu removes its other icon.
  await api.listen('menu-event', async (p) => {
    console.log('MENU-EVENT ' + JSON.stringify(p));
    console.log('REMOVED ' + JSON.stringify(await api.invoke('tray:remove_by_id', { id: 'dropped' })));
  }).ready;
  out.modules = m;

  try { Object.prototype.polluted = 1; } catch (e) { /* strict callers get an error */ }
  out.frozen = ({}).polluted === undefined && Object.isFrozen(Object.prototype);

  out.opened = window.open('https://example.invalid/') === null;
  location.href = 'file:///etc/hostname';
  await new Promise((r) => setTimeout(r, 500));
  out.stayed = location.href;
  console.log('RESULT ' + JSON.stringify(out));
})();
"""


# A file of the page folder opened as a document: the policy holds its inline
# script back, and its own script file finds no page API.
OPENS_THE_IMAGE = """<!doctype html><meta charset="utf-8"><title>gate</title>
<script src="go.js"></script>"""
GO = "console.log('HTML ' + typeof window.skarvel); location.href = 'image.svg';"
IMAGE = """<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
<script>console.log('SVG-INLINE ran');</script>
<script href="image.js"></script>
</svg>"""
IMAGE_SCRIPT = """
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.skarvel;
const report = (how) => console.log('SVG ' + JSON.stringify({ api: typeof window.skarvel, how }));
if (!channel) report('no channel');
else channel.postMessage({ key: '0'.repeat(32), cmd: 'app:name', args: null })
  .then((v) => report('answered ' + JSON.stringify(v)), (e) => report('refused'));
"""


ITEM = "org.kde.StatusNotifierItem"


def gdbus(desk, dest, path, method, *args):
    return desk.run("gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method,
                    "--", *args).strip()


def tray_items(desk, watcher, count):
    """{Id: (bus name, object path)} of the tray items the watcher holds once
    it holds `count` of them, read as a tray host reads them: an item is a
    name (the item at /StatusNotifierItem there) or a name and a path."""
    deadline = time.monotonic() + 15
    held = watcher.items()
    while len(held) != count and time.monotonic() < deadline:
        time.sleep(0.2)
        held = watcher.items()
    items = {}
    for item in held:
        dest, slash, path = item.partition("/")
        path = slash + path if slash else "/StatusNotifierItem"
        out = desk.run("gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method",
                       "org.freedesktop.DBus.Properties.Get", ITEM, "Id", check=False)
        found = re.search(r"<'(.*)'>", out)
        items[found.group(1) if found else item] = (dest, path)
    return items


class PageBridge(unittest.TestCase):
    def test_a_page_folder_file_opened_as_a_document_gets_no_api(self):
        pages = {"renderer/index.html": MAIN, "abertura/index.html": OPENS_THE_IMAGE, "abertura/go.js": GO,
                 "abertura/image.svg": IMAGE, "abertura/image.js": IMAGE_SCRIPT}
        with Desktop() as desk:
            app = desk.start_app(resources=pages)
            app.wait_line("HTML object", timeout=STARTUP_S)
            [svg] = app.results(prefix="SVG ", timeout=15)
            self.assertEqual(svg["api"], "undefined")
            self.assertIn(svg["how"], ("no channel", "refused"))
            self.assertFalse(any("SVG-INLINE" in line for line in app.lines), app.lines)

    def test_commands_events_and_refusals(self):
        pages = {"renderer/index.html": MAIN, "abertura/index.html": GATE,
                 "abertura/bridge.js": BRIDGE, "abertura/frame.js": FRAME}
        with Desktop() as desk:
            watcher = TrayWatcher(desk.env)
            self.addCleanup(watcher.close)
            watcher.own()
            app = desk.start_app(resources=pages)
            [out] = app.results(timeout=30)
            self.assertEqual(out["version"], {"ok": "2.7.0"})
            self.assertEqual(out["unknown"], {"err": "command no_such_thing not found"})
            self.assertEqual(out["denied"], {"err": "command window:set_size not allowed"})
            self.assertIn("err", out["badEvent"])
            self.assertIn("err", out["forged"])
            # Arguments nested beyond the JSON bound are refused; sane ones pass.
            self.assertIn("err", out["deep"][0])
            self.assertIn("err", out["deep"][1])
            self.assertEqual(out["deep"][2], {"ok": "2.7.0"})
            self.assertEqual(out["queries"], {
                "scale_factor": 1.0, "inner_size": {"width": 360, "height": 440}, "is_visible": True,
                "is_decorated": False, "title": "Skarvel",
                "available_monitors": [{"name": out["queries"]["available_monitors"][0]["name"],
                                        "position": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080},
                                        "scaleFactor": 1.0}],
            })
            self.assertEqual(out["heard"], [
                ["ping", {"text": "quote ' and </script> and \u2028"}],
                ["only-me", "for this window"],
            ])
            self.assertTrue(out["frozen"])
            self.assertTrue(out["opened"])
            self.assertEqual(out["stayed"], "zorb://localhost/abertura/index.html")

            m = out["modules"]
            self.assertEqual({k: m[k] for k in ("windows", "imageSize", "items", "join", "ext", "tray",
                                                "closed", "view", "theme", "monitor")}, {
                "windows": True, "imageSize": {"width": 1, "height": 1}, "items": ["quit:false", "mini:true"],
                "join": "b/c.txt", "ext": ".txt", "tray": {"ok": m["tray"].get("ok")},
                "closed": True, "view": {"width": 360, "height": 440}, "theme": "light",
                "monitor": {"width": 1920, "height": 1080},
            })
            self.assertEqual(m["refused"], {"err": "command window:set_title not allowed"})
            self.assertIn("err", m["badArgs"])

            # The page's icons are items of their own beside the program's,
            # which the desktop knows by the program's name; the page's menu
            # lost the closed item.
            items = tray_items(desk, watcher, 3)
            self.assertEqual(sorted(items), ["Skarvel", "dropped", "page-tray"])
            page_item, page_path = items["page-tray"]
            self.assertIn("from the page", gdbus(desk, page_item, page_path,
                                                 "org.freedesktop.DBus.Properties.Get", ITEM, "ToolTip"))
            self.assertIn("[(1, 1, [byte 0xff, 0xff, 0x00, 0x00])]",
                          gdbus(desk, page_item, page_path, "org.freedesktop.DBus.Properties.Get", ITEM, "IconPixmap"))
            menu_path = re.search(r"objectpath '(.*)'", gdbus(desk, page_item, page_path,
                                                              "org.freedesktop.DBus.Properties.Get", ITEM,
                                                              "Menu")).group(1)
            layout = gdbus(desk, page_item, menu_path, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
            entries = re.findall(r"<\((\d+), \{(.*?)\}, @av \[\]\)>", layout)
            self.assertEqual([re.search(r"'label': <'(.*?)'>", props).group(1) for _, props in entries], ["Mini"])
            gdbus(desk, page_item, menu_path, "com.canonical.dbusmenu.Event", entries[0][0],
                  "clicked", "<0>", "0")
            self.assertEqual(app.results(prefix="MENU-EVENT ", timeout=10), [{"id": "mini"}])
            # The icon the click removed leaves the tray at once, not when the program ends.
            self.assertEqual(app.results(prefix="REMOVED ", timeout=10), [True])
            self.assertEqual(sorted(tray_items(desk, watcher, 2)), ["Skarvel", "page-tray"])

            frame = app.results(prefix="FRAME ", timeout=10)[0]
            self.assertEqual(frame["api"], "undefined")
            self.assertTrue(frame["frame"].startswith(("no channel", "refused")), frame)


if __name__ == "__main__":
    unittest.main()
