"""Without the capture right the network source stays off and says so: the
real skarvel run as an ordinary user, beside a zor-helper that carries no
file capability, tells its pages "negado" and never starts the helper."""

import json
import os
import pwd
import re
import shutil
import subprocess
import unittest

from harness import Desktop, STARTUP_S, wait_for, write_pages

PAGE = """<!doctype html><meta charset=utf-8><title>main</title><script src="probe.js"></script>"""
GATE = "<!doctype html><meta charset=utf-8><title>gate</title>"
PROBE = """
const api = window.skarvel;
(async () => {
  await api.listen('turbo-status', (p) => console.log('STATUS ' + JSON.stringify(p))).ready;
  console.log('READY');
  // The one event goes out 800 ms after start, maybe before this page loads:
  // ask as the main page does, so the status arrives either way.
  const ask = async () => {
    const status = await api.invoke('turbo_get', {});
    if (status.negado) console.log('STATUS ' + JSON.stringify(status)); else setTimeout(ask, 250);
  };
  ask();
})();
"""


def chown_tree(path, user):
    for folder, dirs, files in os.walk(path):
        os.chown(folder, user.pw_uid, user.pw_gid)
        for name in files:
            os.chown(os.path.join(folder, name), user.pw_uid, user.pw_gid)


@unittest.skipUnless(os.geteuid() == 0, "runs the program as another user, which needs root")
class PositionsUnelevated(unittest.TestCase):
    def test_the_page_learns_that_capture_is_denied(self):
        user = pwd.getpwnam("nobody")
        as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]
        with Desktop() as desk:
            # The program and a helper copy without capability in a folder the user can read.
            program_dir = desk.root / "program"
            program_dir.mkdir()
            shutil.copy(os.environ["SKARVEL_BIN"], program_dir / "skarvel")
            shutil.copy(os.path.join(os.environ["SKARVEL_BUILD_DIR"], "zor-helper"), program_dir / "zor-helper")
            desk.root.chmod(0o755)
            chown_tree(desk.root / "home", user)
            chown_tree(desk.root / "runtime", user)
            bus = subprocess.Popen([*as_user, "dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=desk.env)
            try:
                address = bus.stdout.readline().decode().strip()
                pages = write_pages(desk.root / "pages", {"renderer/index.html": PAGE, "renderer/probe.js": PROBE,
                                                          "abertura/index.html": GATE})
                # ZOR_SEM_ADMIN: no request for the capture right at start.
                env = {**desk.env, "SKARVEL_PAGE_CONSOLE": "1", "SKARVEL_RESOURCE_DIR": str(pages),
                       "DBUS_SESSION_BUS_ADDRESS": address, "ZOR_SEM_ADMIN": "1"}
                app = desk.start_program(as_user[0], *as_user[1:], str(program_dir / "skarvel"), "--com-jogo", env=env)
                app.wait_line("READY", timeout=STARTUP_S, also=lambda: "log:\n" + desk.log_text())
                status = json.loads(re.search(r"STATUS (\{.*\})$", app.wait_line("STATUS ", timeout=20)).group(1))
                self.assertEqual({k: status[k] for k in ("negado", "admin", "ligado", "ajudante", "vivo")},
                                 {"negado": True, "admin": False, "ligado": False, "ajudante": False, "vivo": False})
                wait_for(lambda: "[app] leitura: sem permissao de administrador" in desk.log_text(), 10,
                         "no log line for the denied capture")
                self.assertNotIn("zor-helper", subprocess.run(["ps", "-eo", "comm"], stdout=subprocess.PIPE,
                                                              text=True).stdout)
            finally:
                bus.terminate()
                bus.wait(timeout=10)
                bus.stdout.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
