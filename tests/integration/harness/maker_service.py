"""The maker's local service for a test: the build's signing keys and
certificate (the program trusts only those) copied into a folder of the test,
served on the build's loopback port with a policy the test writes.

    with MakerService(policy) as service:
        service.set_policy({...})   # seen at the next request
        service.stop(); service.start()
        service.diag_batches()      # {install id: [batch, ...]} it holds
        service.diag_diary()        # [("lote" | "esquecer", install id), ...] in order

`wrap` runs it through another program that execs it (e.g. `ip netns exec
<name>`), for a program that runs inside a network namespace of its own.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path


class Unavailable(Exception):
    """The service cannot run here (a build for real hosts, or the port is taken)."""


def _port_taken(port, wrap=()):
    if wrap:  # asked from inside, where the service listens
        probe = f"import socket,sys; sys.exit(socket.socket().connect_ex(('127.0.0.1', {port})) != 0)"
        return subprocess.run([*wrap, sys.executable, "-c", probe], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class MakerService:
    def __init__(self, policy, wrap=()):
        self.wrap = list(wrap)
        self.program = os.environ.get("MAKER_SERVICE")
        self.build_state = os.environ.get("MAKER_STATE")
        self.port = int(os.environ.get("MAKER_PORT", "0"))
        if not (self.program and self.build_state and self.port):
            raise Unavailable("the build does not use the local maker service")
        if _port_taken(self.port, self.wrap):
            raise Unavailable(f"127.0.0.1:{self.port} is taken (a maker service from `make run`?)")
        self.root = Path(tempfile.mkdtemp(prefix="skarvel-maker-"))
        self.state = self.root / "state"
        self.state.mkdir(mode=0o700)
        for name in ("assinatura.chave", "assinatura.pub", "atualizacao.chave", "atualizacao.pub"):
            if (Path(self.build_state) / name).exists():
                shutil.copy2(Path(self.build_state) / name, self.state / name)
        shutil.copytree(Path(self.build_state) / "tls", self.state / "tls")
        self.proc = None
        self.set_policy(policy)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def set_policy(self, policy):
        tmp = self.root / "politica.tmp"
        tmp.write_text(json.dumps(policy), encoding="utf-8")
        os.replace(tmp, self.state / "politica.json")

    def set_misbehave(self, how):
        """Routes answering wrongly on purpose (see tools/maker_service)."""
        tmp = self.root / "misbehave.tmp"
        tmp.write_text(json.dumps(how), encoding="utf-8")
        os.replace(tmp, self.state / "misbehave.json")

    def diag_batches(self):
        """The diagnostics batches the service holds, oldest first, by install id."""
        held = {}
        root = self.state / "diag"
        try:
            for folder in sorted(root.iterdir()) if root.exists() else []:
                files = sorted(folder.glob("*.json"), key=lambda f: tuple(int(n) for n in f.stem.split("-")))
                held[folder.name] = [json.loads(f.read_text(encoding="utf-8")) for f in files]
        except FileNotFoundError:  # a forget request removed a folder meanwhile: look again
            return self.diag_batches()
        return held

    def diag_diary(self):
        """What the service did with diagnostics, in order: ("lote" | "esquecer", install id) pairs."""
        try:
            text = (self.state / "diag-diario.txt").read_text(encoding="utf-8")
        except FileNotFoundError:
            return []
        return [tuple(line.split(" ", 1)) for line in text.splitlines() if " " in line]

    def start(self):
        log = open(self.root / "service.log", "ab")
        self.proc = subprocess.Popen([*self.wrap, self.program, "--state", str(self.state), "--port", str(self.port)],
                                     stdout=log, stderr=subprocess.STDOUT)
        log.close()
        deadline = time.monotonic() + 10
        while not _port_taken(self.port, self.wrap):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                text = (self.root / "service.log").read_text(errors="replace")
                raise RuntimeError("the maker service did not start:\n" + text)
            time.sleep(0.05)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.proc = None
