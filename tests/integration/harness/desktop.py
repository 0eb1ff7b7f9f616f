"""A throw-away desktop for one test: Xvfb on a free display, openbox, xcompmgr,
a private D-Bus session bus and temporary HOME/XDG folders. Everything started
here is stopped and removed on exit, also when the test fails.

    with Desktop() as desk:
        app = desk.start_app(resources=pages)
        desk.wait_window("Skarvel", visible=True)
        app.wait_line("RESULT ")
"""

import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

IDENTIFIER = os.environ.get("SKARVEL_IDENTIFIER", "com.skarvel.app")

# Where X servers make their socket files. Xvfb -displayfd takes the first
# display whose abstract socket is free in its own network namespace (lock
# files play no part) and replaces any socket file of that number, so a
# server in another network namespace that shares this folder can take the
# file of a display in use. Programs of the test's own network namespace
# reach its X server through the abstract socket, which no one else can hold;
# a program inside a NetNamespace can reach it only through the file, so the
# desktop keeps a link to its socket in a folder of its own, named by
# PINNED_X_SOCKETS in its environment, which netns.py puts in place of this
# folder for such a program.
X_SOCKETS = Path("/tmp/.X11-unix")
PINNED_X_SOCKETS = "SKARVEL_TEST_X_SOCKETS"


def _program():
    path = os.environ.get("SKARVEL_BIN")
    if not path:
        raise RuntimeError("SKARVEL_BIN is not set (CTest sets it to the built program)")
    return path


def write_pages(folder, pages):
    """Writes {relative path: text} under folder; returns the folder."""
    folder = Path(folder)
    for rel, text in pages.items():
        target = folder / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text, encoding="utf-8")
    return folder



# The longest a test waits from a program's start to its first window or
# page: a deadline, not a pause, met in seconds on an idle machine and in
# tens of them on a loaded one with two cores.
STARTUP_S = 90


def wait_for(predicate, timeout=20.0, message="condition not met", interval=0.1):
    """Polls `predicate` until it holds and returns what it gave then; fails the
    test with `message` after `timeout` s (a callable message is asked then, for
    what the program did meanwhile)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if value := predicate():
            return value
        time.sleep(interval)
    raise AssertionError(message() if callable(message) else message)

def _listening_pid(path):
    """The process that listens on a Unix socket file, as this process
    namespace numbers it (0: a process out of its sight)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(str(path))
        creds = s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", creds)[0]


class App:
    """One running skarvel process; its standard output is collected by line."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = []
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._cond:
                self.lines.append(line)
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def wait_line(self, pattern, timeout=STARTUP_S, also=None):
        """The first output line matching the regular expression; on failure
        the output, and what `also` (a callable) tells, such as the log."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if rx.search(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no output line matching {pattern!r}; output:\n" + "\n".join(self.lines)
                                         + (f"\n{also()}" if also else ""))
                self._cond.wait(left)

    def results(self, prefix="RESULT ", count=1, timeout=STARTUP_S):
        """JSON values the test page printed as console lines "<prefix><json>"."""
        deadline = time.monotonic() + timeout
        rx = re.compile(re.escape(prefix) + r"(.*)$")
        while True:
            with self._cond:
                found = [m.group(1) for m in map(rx.search, self.lines) if m]
            if len(found) >= count:
                return [json.loads(text) for text in found[:count]]
            if time.monotonic() > deadline:
                raise AssertionError(f"{len(found)} of {count} results; output:\n" + "\n".join(self.lines))
            with self._cond:
                self._cond.wait(0.1)

    def wait_exit(self, timeout=15.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=5)
        # A child that inherited the output may hold it open still; closing
        # it under a reader blocked in a read would break that read.
        if not self._reader.is_alive():
            self.proc.stdout.close()


class _SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


class _CoverWindow:
    """An override-redirect window painted by the server in its background
    colour (a 24-bit TrueColor screen: the pixel is 0xRRGGBB); it lives as
    long as its own X connection."""

    _CW_BACK_PIXEL, _CW_OVERRIDE_REDIRECT = 1 << 1, 1 << 9

    def __init__(self, display, x, y, width, height, rgb, below=False):
        x11 = self._x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateWindow.restype = ctypes.c_ulong
        x11.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                      ctypes.c_ulong, ctypes.POINTER(_SetWindowAttributes)]
        x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XLowerWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._display = x11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open {display}")
        attributes = _SetWindowAttributes()
        attributes.background_pixel = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]
        attributes.override_redirect = 1
        copy_from_parent = 0
        self.id = x11.XCreateWindow(self._display, x11.XDefaultRootWindow(self._display), x, y, width, height, 0,
                                    copy_from_parent, 1, None, self._CW_BACK_PIXEL | self._CW_OVERRIDE_REDIRECT,
                                    ctypes.byref(attributes))
        if below:
            x11.XLowerWindow(self._display, self.id)
            x11.XMapWindow(self._display, self.id)
        else:
            x11.XMapRaised(self._display, self.id)
        x11.XSync(self._display, 0)

    def close(self):
        if self._display:
            self._x11.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


# A window gone between two looks is an X error: answered, not fatal (Xlib's
# own handler would end the test's process). Kept for the process's life.
_IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)


class _Tree:
    """The X server's window tree, read through XQueryTree on a connection of its own."""

    def __init__(self, display):
        x11 = self._x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler(_IGNORE_X_ERRORS)
        self._display = x11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open {display}")
        self.root = x11.XDefaultRootWindow(self._display)

    def query(self, window):
        """(parent, children bottom to top) of `window`; None when it is gone."""
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self._x11.XQueryTree(self._display, window, ctypes.byref(root), ctypes.byref(parent),
                                    ctypes.byref(children), ctypes.byref(count)):
            return None
        found = [children[i] for i in range(count.value)]
        if children:
            self._x11.XFree(children)
        return parent.value, found

    def close(self):
        self._x11.XCloseDisplay(self._display)


class Desktop:
    def __init__(self, screen="1920x1080x24", compositor=True, wm="openbox"):
        self.screen = screen
        self.compositor = compositor
        # openbox, or metacity: a window manager that holds back a focus
        # request older than the user's last action in another window.
        self.wm = wm
        self.root = None
        self.env = None
        self.display = None
        self._procs = []
        self._pinned = []
        self.apps = []

    # --- set-up and tear-down ---

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        self.root = Path(tempfile.mkdtemp(prefix="skarvel-it-"))
        home = self.root / "home"
        runtime = self.root / "runtime"
        for d in (home, home / ".config", home / ".local/share", home / ".cache", runtime):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "WAYLAND"))}
        env.update(
            HOME=str(home),
            XDG_CONFIG_HOME=str(home / ".config"),
            XDG_DATA_HOME=str(home / ".local/share"),
            XDG_CACHE_HOME=str(home / ".cache"),
            XDG_RUNTIME_DIR=str(runtime),
            NO_AT_BRIDGE="1",
            GDK_BACKEND="x11",
        )
        env.pop("DISPLAY", None)
        # A socket file taken by another server between Xvfb's start and the
        # link is seen at once; a new display then replaces it.
        for _ in range(5):
            xvfb, number = self._start_xvfb()
            pinned = self._pin_socket(xvfb, number)
            if pinned is not False:
                break
            xvfb.terminate()
            xvfb.wait()
        else:
            raise RuntimeError("another X server took every display's socket file as Xvfb made it")
        self.display = f":{number}"
        env["DISPLAY"] = self.display
        env[PINNED_X_SOCKETS] = str(pinned)

        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self._procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env = env

        command = {"openbox": ["openbox", "--sm-disable"],
                   "metacity": ["metacity", "--sm-disable", "--no-composite"]}[self.wm]
        self._procs.append(subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self._wait(lambda: self._wm_running(), STARTUP_S, f"{self.wm} did not start")
        self._wait_wm_maps_windows()
        if self.compositor:
            self._procs.append(subprocess.Popen(["xcompmgr"], env=env,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def _start_xvfb(self):
        """Xvfb on a display it picks; the process and the display's number."""
        read_fd, write_fd = os.pipe()
        xvfb_log = self.root / "xvfb.log"
        with open(xvfb_log, "wb") as err:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=err)
        os.close(write_fd)
        self._procs.append(xvfb)
        number = b""
        deadline = time.monotonic() + STARTUP_S
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                raise RuntimeError(f"Xvfb did not start (exit {xvfb.poll()}):\n"
                                   + xvfb_log.read_text(errors="replace")[-2000:])
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        return xvfb, int(number.decode().strip())

    def _pin_socket(self, xvfb, number):
        """Links the display's socket file into a folder of the desktop's own
        (inside the socket folder, which may be a file system of its own) and
        checks that the link leads to this Xvfb: the folder, or False when
        another server already took the file."""
        pinned = Path(tempfile.mkdtemp(prefix="skarvel-test-", dir=X_SOCKETS))
        self._pinned.append(pinned)
        link = pinned / f"X{number}"
        os.link(X_SOCKETS / f"X{number}", link)
        return pinned if _listening_pid(link) == xvfb.pid else False

    def _wait_wm_maps_windows(self):
        """Openbox announces itself before it has entered its event loop, and a
        window asking to be mapped before then is never mapped at all (it stays
        an unmapped child of the root). On a loaded machine a test's first
        window, the fake game's say, fell into that gap. So the desktop is
        ready only once a throw-away window was mapped; one lost in the gap is
        replaced by another."""
        deadline = time.monotonic() + STARTUP_S
        while True:
            probe = subprocess.Popen(["xmessage", "-name", "skarvel-wm-probe", "-geometry", "+0+0", "ready"],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                shown = False
                give_up = time.monotonic() + 5
                while not shown and time.monotonic() < give_up:
                    shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "skarvel-wm-probe"],
                                           env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                           timeout=30).stdout.strip() != b""
                    time.sleep(0.05)
            finally:
                probe.terminate()
                probe.wait()
            if shown:
                return
            if time.monotonic() > deadline:
                raise RuntimeError(f"{self.wm} did not map a window")

    def __exit__(self, *exc):
        for app in self.apps:
            app.stop()
        for proc in reversed(self._procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        for folder in self._pinned:
            shutil.rmtree(folder, ignore_errors=True)
        if self.root and not os.environ.get("SKARVEL_KEEP_TEST_DIR"):
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    # --- the program ---

    def start_app(self, *args, resources=None, env=None, wrap=()):
        """Starts skarvel. `resources` is a folder or {path: text} of test pages
        served instead of the installed ones; `wrap` runs it through another
        program that execs it (e.g. `ip netns exec <name>`)."""
        run_env = dict(self.env)
        run_env["SKARVEL_PAGE_CONSOLE"] = "1"
        if isinstance(resources, dict):
            resources = write_pages(self.root / "resources", resources)
        if resources is not None:
            run_env["SKARVEL_RESOURCE_DIR"] = str(resources)
        run_env.update(env or {})
        command = [*wrap, _program(), *args]
        return self.start_program(command[0], *command[1:], env=run_env)

    def start_program(self, path, *args, env=None):
        """Starts any program on this desktop; its output is collected like skarvel's."""
        proc = subprocess.Popen([path, *args], env=env or self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        app = App(proc)
        self.apps.append(app)
        return app

    def log_text(self):
        path = Path(self.env["XDG_DATA_HOME"]) / IDENTIFIER / "logs" / "app.log"
        return path.read_text(encoding="utf-8", errors="replace") if path.exists() else ""

    # --- X ---

    def run(self, *cmd, check=True):
        out = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if check and out.returncode != 0:
            raise RuntimeError(f"{cmd[0]} failed: {out.stderr.decode(errors='replace')}")
        return out.stdout.decode("utf-8", "replace")

    def windows(self, name=None, visible=False, size=None):
        """X window ids (ints) matching the title (a regular expression); with
        `size`, a (width, height) or a test of it, only windows of that size.
        A window that goes away between being listed and measured (the gate
        window closing, say) is left out, as it is gone."""
        cmd = ["xdotool", "search"]
        if visible:
            cmd.append("--onlyvisible")
        cmd += ["--name", name or "."]
        # A window destroyed while xdotool looks at it ends xdotool on an X
        # error, its list unprinted: search again rather than report none.
        for _ in range(5):
            out = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
            if out.returncode == 0 or b"BadWindow" not in out.stderr:
                break
        found = [int(x) for x in out.stdout.split()]
        if size is None:
            return found
        fits = size if callable(size) else (lambda wh: wh == tuple(size))
        return [w for w in found if (g := self.geometry(w, gone_ok=True)) is not None and fits(g[2:])]

    def wait_window(self, name, visible=True, timeout=STARTUP_S):
        # Windows come with a program's start, which has the start-up deadline.
        found = []

        def look():
            found[:] = self.windows(name, visible)
            return bool(found)

        self._wait(look, timeout, f"no {'visible ' if visible else ''}window named {name!r}")
        return found[0]

    def wait_no_window(self, name, timeout=15.0):
        self._wait(lambda: not self.windows(name, visible=True), timeout, f"window {name!r} still visible")

    def is_viewable(self, window):
        return "IsViewable" in self.run("xwininfo", "-id", str(window), check=False)

    def geometry(self, window, gone_ok=False):
        """(x, y, width, height) on the screen; with `gone_ok`, None for a
        window that no longer exists instead of an error."""
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=30)
        if out.returncode != 0:
            error = out.stderr.decode(errors="replace")
            # A window destroyed between xwininfo's two requests leaves it
            # unable to translate its coordinates.
            if gone_ok and re.search(r"Bad ?(Window|Drawable)|Can't get translated coordinates", error):
                return None
            raise RuntimeError(f"xwininfo failed: {error}")
        text = out.stdout.decode("utf-8", "replace")
        grab = lambda key: int(re.search(key + r":\s+(-?\d+)", text).group(1))
        return grab("Absolute upper-left X"), grab("Absolute upper-left Y"), grab("Width"), grab("Height")

    def stacking_order(self):
        """The screen's top-level windows, bottom to top, as the X server stacks them."""
        tree = _Tree(self.display)
        try:
            return tree.query(tree.root)[1]
        finally:
            tree.close()

    def top_level(self, window):
        """The screen's top-level window that holds `window`: a managed window's
        frame, else the window itself; None when it is gone."""
        tree = _Tree(self.display)
        try:
            while (answer := tree.query(window)) is not None:
                if answer[0] == tree.root:
                    return window
                window = answer[0]
            return None
        finally:
            tree.close()

    def xprop(self, window, prop):
        return self.run("xprop", "-id", str(window), prop, check=False)

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def screenshot(self, path):
        self.run("import", "-window", "root", str(path))
        return path

    def pixel(self, x, y, shot=None):
        """(red, green, blue) of the screen at x, y, from a fresh screenshot or `shot`."""
        shot = shot or self.screenshot(self.root / "pixel.png")
        out = self.run("/usr/bin/convert", str(shot), "-format", f"%[pixel:p{{{x},{y}}}]", "info:")
        values = re.search(r"\(([^)]*)\)", out).group(1).split(",")
        return tuple(round(float(v.rstrip("%")) * (2.55 if v.endswith("%") else 1)) for v in values[:3])

    def cover(self, x, y, width, height, rgb, below=False):
        """A window of the test's own over the screen at x, y in one colour, as
        one of the program's overlays lies over the game: above the windows
        the window manager stacks, never given the focus; `below`, under them
        all, a backdrop. Gone on `close()`."""
        return _CoverWindow(self.display, x, y, width, height, rgb, below)

    def click(self, x, y, button=1):
        """A click at screen position x, y. The pointer moves first and the
        click follows a moment later: together they sometimes lose the click."""
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(0.3)
        self.xdotool("click", str(button))
        time.sleep(0.3)

    # --- helpers ---

    def _wm_running(self):
        try:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        except subprocess.TimeoutExpired:
            return False  # a loaded machine; the caller asks again
        return b"window id" in out.stdout

    @staticmethod
    def _wait(predicate, timeout, message):
        wait_for(predicate, timeout, message)
