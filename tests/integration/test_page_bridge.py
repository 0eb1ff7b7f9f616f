"""A page served through zorb talks to the program: commands, events, refusals."""

import unittest

from harness import Desktop, STARTUP_S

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

            frame = app.results(prefix="FRAME ", timeout=10)[0]
            self.assertEqual(frame["api"], "undefined")
            self.assertTrue(frame["frame"].startswith(("no channel", "refused")), frame)


if __name__ == "__main__":
    unittest.main()
