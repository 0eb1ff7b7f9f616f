"""The fake game (tests/fixtures/fake_game, built as TheIsleClient-Win64-Shipping):
start it, drive it through its command channel, read what it reports.

    game = start_fake_game(desk, prefix=tree.local_app_data)
    window = game.open_window(800, 600, 100, 100)
    game.show_picture(draw_ppm(desk.root / "hud.ppm", 800, 600, (0, 0, 0), [(10, 10, 50, 8, (255, 0, 0))]))
    game.tempdata("server", b"...", mtime=1700000000)
    game.request_close(); game.wait_exit()

The protocol is in tests/integration/README.md.
"""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path


def fake_game_path():
    path = os.environ.get("FAKE_GAME")
    if not path:
        raise RuntimeError("FAKE_GAME is not set (CTest sets it to the built fake game)")
    return path


def close_window_tool():
    """The helper that closes a window through the window manager, built beside the fake game."""
    return str(Path(fake_game_path()).with_name("x_close_window"))


def write_ppm(path, width, height, rgb):
    """Writes a binary PPM of width x height from `rgb` (bytes, 3 a pixel, rows top to bottom)."""
    rgb = bytes(rgb)
    if len(rgb) != width * height * 3:
        raise ValueError("pixel data does not match the size")
    path = Path(path)
    path.write_bytes(b"P6\n%d %d\n255\n" % (width, height) + rgb)
    return path


def draw_ppm(path, width, height, background, rects=()):
    """A PPM of one background colour with filled rectangles (x, y, w, h, (r, g, b)) on it,
    later ones on top: enough for status bars, a tab bar or a menu."""
    pixels = bytearray(bytes(background) * (width * height))
    for x, y, w, h, colour in rects:
        row = bytes(colour) * max(0, min(w, width - x))
        for yy in range(max(0, y), min(height, y + h)):
            start = (yy * width + max(0, x)) * 3
            pixels[start:start + len(row)] = row
    return write_ppm(path, width, height, pixels)


def game_scene(*args):
    """Runs the build's `game-scene` with `args` (e.g. "hud", 1920, 1080, 60, 40, 80, path) to draw
    a game frame as a PPM for `FakeGame.show_picture`; returns the last argument, the picture's path."""
    tool = Path(os.environ["SKARVEL_BUILD_DIR"]) / "tools" / "game-scene"
    subprocess.run([str(tool), *map(str, args)], check=True)
    return Path(str(args[-1]))


class FakeGameError(AssertionError):
    pass


class FakeGame:
    """One running fake game. Commands wait for their answer; events are kept
    in `events` as lists of words (["click", "1", "10", "12", "110", "132"])."""

    def __init__(self, env, prefix=None, wrap=()):
        run_env = dict(env)
        if prefix is not None:
            run_env["FAKE_GAME_PREFIX"] = str(prefix)
        self.env = run_env
        self.window = None
        self.lines = []
        self._answers_taken = 0
        self._streams = 0
        self._files = Path(tempfile.mkdtemp(prefix="fake-game-"))
        self._cond = threading.Condition()
        # `wrap` runs the game through another program (e.g. `ip netns exec <name>`),
        # which must exec it so the process stays the game.
        self.proc = subprocess.Popen([*wrap, fake_game_path()], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=run_env)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        ready = self._answer("ready", 15.0)
        self.pid = int(ready[0])

    # --- the channel ---

    def _read(self):
        for raw in self.proc.stdout:
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def _answer(self, command, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                answers = [l for l in self.lines if l.startswith(("ok ", "error "))]
                if len(answers) > self._answers_taken:
                    line = answers[self._answers_taken]
                    self._answers_taken += 1
                    words = line.split(" ")
                    if words[0] == "error" or words[1] != command:
                        raise FakeGameError(f"fake game answered {line!r} to {command!r}")
                    return words[2:]
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None and not self._reader.is_alive():
                    raise FakeGameError(f"no answer to {command!r}; output:\n" + "\n".join(self.lines))
                self._cond.wait(min(left, 0.5))

    def command(self, line, timeout=15.0):
        """Sends one command line; the words after "ok <command>". An error answer fails the test."""
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        return self._answer(line.split()[0], timeout)

    @property
    def events(self):
        with self._cond:
            return [l.split(" ")[1:] for l in self.lines if l.startswith("event ")]

    def wait_event(self, kind, count=1, timeout=15.0):
        """Waits until `count` events of `kind` came; the last of them (its words after the kind)."""
        deadline = time.monotonic() + timeout
        while True:
            found = [e[1:] for e in self.events if e[0] == kind]
            if len(found) >= count:
                return found[count - 1]
            if time.monotonic() > deadline:
                raise FakeGameError(f"no event {kind!r}; output:\n" + "\n".join(self.lines))
            with self._cond:
                self._cond.wait(0.2)

    # --- the window ---

    def open_window(self, width, height, x, y, borderless=False):
        """Opens and maps the window; returns its X id once it is mapped."""
        answer = self.command(f"window {width} {height} {x} {y}" + (" borderless" if borderless else ""))
        self.window = int(answer[0], 16)
        return self.window

    def set_title(self, title):
        self.command(f"title {title}")

    def move_resize(self, x, y, width, height):
        self.command(f"geometry {x} {y} {width} {height}")

    def fullscreen(self, on=True):
        self.command("fullscreen " + ("on" if on else "off"))

    def focus(self):
        self.command("focus")

    def minimize(self):
        self.command("minimize")

    def restore(self):
        self.command("restore")

    def show_picture(self, ppm_path):
        """Paints a PPM file at the window's top left (the rest stays the background)."""
        self.command(f"scene {ppm_path}")

    def fill(self, rgb):
        self.command("fill " + bytes(rgb).hex())

    def pointer(self, hidden=True):
        """Hides the pointer over the window, as the game does while the player looks around."""
        return self.command("pointer " + ("hidden" if hidden else "shown"))

    def clicks(self):
        """Clicks the window received: (button, x, y, root x, root y)."""
        return [tuple(map(int, e[1:])) for e in self.events if e[0] == "click"]

    def request_close(self):
        """Closes the window as a player does, through the window manager (WM_DELETE_WINDOW)."""
        subprocess.run([close_window_tool(), str(self.window)], env=self.env, check=True, timeout=30)

    # --- UDP ---

    def udp_bind(self, port=0):
        """Binds a UDP socket on every address; the bound port."""
        return int(self.command(f"udp-bind {port}")[0])

    def udp_send(self, to, payloads, count=None, interval_ms=0, from_port=None):
        """Sends `payloads` (bytes, or a list sent in turn) to (host, port), `count`
        datagrams in all (default: each payload once; 0: until udp_stop), one every
        `interval_ms`. Returns the stream's id."""
        if isinstance(payloads, (bytes, bytearray)):
            payloads = [payloads]
        if count is None:
            count = len(payloads)
        self._streams += 1
        stream = f"s{self._streams}"
        source = self._files / f"{stream}.hex"
        source.write_text("".join(bytes(p).hex() + "\n" for p in payloads))
        origin = "-" if from_port is None else str(from_port)
        self.command(f"udp-send {stream} {origin} {to[0]}:{to[1]} {count} {interval_ms} lines:{source}")
        return stream

    def udp_stop(self, stream):
        """Stops a stream; how many datagrams it sent."""
        return int(self.command(f"udp-stop {stream}")[1])

    def wait_udp_done(self, stream, timeout=15.0):
        """Waits for a counted stream to finish; how many datagrams it sent."""
        deadline = time.monotonic() + timeout
        while True:
            for e in self.events:
                if e[0] == "udp-done" and e[1] == stream:
                    return int(e[2])
            if time.monotonic() > deadline:
                raise FakeGameError(f"stream {stream} did not finish; output:\n" + "\n".join(self.lines))
            with self._cond:
                self._cond.wait(0.2)

    # --- files in the prefix ---

    def set_prefix(self, path):
        self.command(f"prefix {path}")

    def _file_command(self, command, head, data, mtime):
        source = self._files / f"file-{len(self.lines)}-{time.monotonic_ns()}"
        source.write_bytes(data if isinstance(data, (bytes, bytearray)) else data.encode("utf-8"))
        line = f"{command} {head}file:{source}" + ("" if mtime is None else f" {mtime}")
        return Path(self.command(line)[0])

    def write(self, relative, data, mtime=None):
        """Writes a file under the prefix (bytes or text) in place; mtime in seconds since 1970."""
        return self._file_command("write", f"{relative} ", data, mtime)

    def append(self, relative, data, mtime=None):
        return self._file_command("append", f"{relative} ", data, mtime)

    def tempdata(self, server, data, mtime=None):
        """TheIsle/Saved/Prelobby/TempData_<server>.bin"""
        return self._file_command("tempdata", f"{server} ", data, mtime)

    def log(self, data, mtime=None):
        """TheIsle/Saved/Logs/TheIsle.log"""
        return self._file_command("log", "", data, mtime)

    def settings(self, data, mtime=None):
        """TheIsle/Saved/Config/WindowsClient/GameUserSettings.ini"""
        return self._file_command("settings", "", data, mtime)

    def touch(self, relative, mtime):
        return Path(self.command(f"touch {relative} {mtime}")[0])

    # --- the end ---

    def wait_exit(self, timeout=15.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        """Ends the game (closing its input ends it) and removes its scratch files."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        if self.proc.poll() is None:
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=5)
        self.proc.stdout.close()
        shutil.rmtree(self._files, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def start_fake_game(desk, prefix=None, wrap=()):
    """Starts the fake game on `desk`'s display; the desktop stops it on exit."""
    game = FakeGame(desk.env, prefix=prefix, wrap=wrap)
    desk.apps.append(game)
    return game
