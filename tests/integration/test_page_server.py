"""Requests of the zorb scheme as pages make them: traversal and unknown
files get the fixed built-in page, and the page policy is enforced."""

import subprocess
import time
import unittest

from harness import Desktop, STARTUP_S, wait_for

GATE = """<!doctype html><meta charset="utf-8"><title>gate</title>
<script>
(async () => {
  const get = async (path) => {
    const r = await fetch('zorb://localhost/' + path);
    return { status: r.status, type: r.headers.get('content-type'), cache: r.headers.get('cache-control'),
             csp: r.headers.get('content-security-policy') !== null, body: await r.text() };
  };
  const out = {};
  for (const path of ['abertura/..%2f..%2fsecret.txt', 'abertura/..%2F..%2Fsecret.txt', 'x:y.txt',
                      'abertura/missing.js', 'abertura/data.json']) {
    out[path] = await get(path);
  }
  // Only the page's own inline scripts run: a script added later has no hash.
  const injected = document.createElement('script');
  injected.textContent = "window.injectedRan = true;";
  document.head.appendChild(injected);
  out.injectedRan = window.injectedRan === true;
  console.log('RESULT ' + JSON.stringify(out));
})();
</script>"""


class PageServer(unittest.TestCase):
    def test_traversal_and_missing_files_get_the_fixed_page(self):
        with Desktop() as desk:
            (desk.root / "secret.txt").write_text("secret")
            app = desk.start_app(resources={"renderer/index.html": "<!doctype html><title>m</title>",
                                            "abertura/index.html": GATE,
                                            "abertura/data.json": '{"a": 1}'})
            [out] = app.results(timeout=STARTUP_S)
            for path in ("abertura/..%2f..%2fsecret.txt", "abertura/..%2F..%2Fsecret.txt", "x:y.txt"):
                got = out[path]
                self.assertEqual((got["status"], got["type"], got["cache"], got["csp"]),
                                 (200, "text/html", "no-store", True), path)
                self.assertIn("This page is not available", got["body"], path)
            missing = out["abertura/missing.js"]
            # Every answer carries the page policy, not only HTML ones.
            self.assertEqual((missing["status"], missing["type"], missing["csp"]), (200, "text/javascript", True))
            self.assertTrue(out["abertura/data.json"]["csp"])
            self.assertIn("This page is not available", missing["body"])
            self.assertEqual(out["abertura/data.json"]["body"], '{"a": 1}')
            self.assertEqual(out["abertura/data.json"]["type"], "application/json")
            self.assertFalse(out["injectedRan"])

    def test_missing_pages_fall_back_to_the_built_in_page(self):
        with Desktop() as desk:
            (desk.root / "empty").mkdir()
            desk.start_app(resources=desk.root / "empty")
            gate = desk.wait_window("^Skarvel$")
            x, y, w, h = desk.geometry(gate)
            self.assertEqual((w, h), (360, 440))
            # The window shows before its page has loaded and painted, which
            # on a busy machine takes as long as a start.
            wait_for(lambda: desk.pixel(x + w // 2, y + h - 20) == (7, 9, 12), STARTUP_S,
                     lambda: f"not the built-in page's background: {desk.pixel(x + w // 2, y + h - 20)}")

    def test_pages_come_back_after_the_web_process_dies(self):
        with Desktop() as desk:
            app = desk.start_app(resources={"renderer/index.html": "<!doctype html><title>m</title>",
                                            "abertura/index.html": "<!doctype html><meta charset=utf-8>"
                                                                   "<script>console.log('GATE-LOADED')</script>"})
            app.wait_line("GATE-LOADED")
            web = subprocess.run(["pgrep", "-P", str(app.proc.pid), "WebKitWebProces"],
                                 stdout=subprocess.PIPE).stdout.split()
            self.assertEqual(len(web), 1)  # one web process serves every window
            subprocess.run(["kill", "-KILL", web[0].decode()], check=True)
            # A new web process starts: on a loaded machine as slowly as the first.
            deadline = time.monotonic() + STARTUP_S
            while sum("GATE-LOADED" in line for line in app.lines) < 2:
                self.assertLess(time.monotonic(), deadline, "\n".join(app.lines))
                time.sleep(0.1)
            self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
