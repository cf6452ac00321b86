"""The real desktops people run, as scenes for end-to-end tests of the real program.

A scene is a norvaly_e2e.Session (private buses, the fake logind, HOME, XDG_RUNTIME_DIR,
`install`, `launch`, `power_off_calls`, `countdown_windows`, ...) whose display belongs to a
real window manager or compositor:

  X11 under Xvfb:  "none", "openbox", "fluxbox", "xfwm4", "icewm"
  Wayland, headless, each with XWayland: "sway", "kwin", "gnome"

The compositors refuse root, so they run as user 65534 in a mount and network namespace of
their own (a private /tmp/.X11-unix: XWayland takes :0 there). Everything started through the
scene (`spawn`, `run`, `launch`, and so every Session helper built on `run`: xdotool, xprop,
xwininfo...) runs inside it, as that user. Each scene is a context manager that ends every
process it started.

    import desktops
    import norvaly_e2e as e2e

    with desktops.scene("sway") as scene:           # or any name in desktops.SCENES
        user = scene.user_window(fullscreen=True)   # focused; logs the text it receives
        path = scene.install(config="[General]\\ntime=1\\n")
        program = scene.launch(path)                # as the scene's user, in its environment
        scene.assert_private_system_bus(program.pid)
        countdown = e2e.wait_until(scene.countdown_windows, 10)
        scene.key("a")                              # through the scene's own input path
        assert e2e.wait_until(lambda: "a" in user.text(), 5)
        x, y, w, h = scene.geometry_of(countdown[0])
        scene.pixel(x + w // 2, y + h // 2)         # from a screenshot of the whole output
        scene.windows()                             # [Window(title, app_id, wm_class, x, y, ...)]
        scene.active_window()

Input: `key(name)` (an X keysym name: "a", "Return", "shift"), `pointer_to(x, y)`, `click(button)`.
On the compositors these go through the compositor (a virtual keyboard / pointer, KWin's fake
input, Mutter's remote desktop), never XTEST into XWayland, which the compositor does not see.
`scene(name, monitors=2)` gives two side by side, the primary on the right; `monitors()` lists
them. `xwayland_window=True` on `user_window` gives an X11 (xev) window on a compositor.

sway only: `scene("sway", config_lines=["bar { tray_output * }"])` adds to its configuration,
`swaymsg(*args)` runs a command on it (`swaymsg("inhibit_idle open")`).

Run a test with `/usr/bin/python3 -B test_x.py --binary PATH [--probe PATH]` (norvaly_e2e.main).
"""
import dataclasses
import json
import os
import shutil
import signal
import subprocess
import tempfile

import norvaly_e2e as e2e

SCENES = ("none", "openbox", "fluxbox", "xfwm4", "icewm", "sway", "kwin", "gnome")
X11_WINDOW_MANAGERS = {
    "none": None,
    "openbox": ["openbox", "--sm-disable"],
    "fluxbox": ["fluxbox"],
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
    "icewm": ["icewm"],
}
NOBODY = 65534
WIDTH, HEIGHT = 1280, 800
READY_TIMEOUT = 60  # a compositor's start on a busy 2-core machine


@dataclasses.dataclass
class Window:
    """A top-level window as the scene's window manager shows it. `id` is its X11 window where it
    has one (the client window, not a frame), else the compositor's own id."""
    id: int
    title: str
    app_id: str       # Wayland app id, or the X11 WM_CLASS instance
    wm_class: str     # X11 WM_CLASS class part ("" for Wayland-native windows)
    x: int
    y: int
    width: int
    height: int
    focused: bool
    fullscreen: bool
    above: bool       # kept above others (_NET_WM_STATE_ABOVE, floating, override-redirect)
    pid: int = 0

    @property
    def geometry(self):
        return self.x, self.y, self.width, self.height


class UserWindow:
    """A window of the user's that logs the text it receives."""

    def __init__(self, name, log, proc, xev):
        self.name, self.log, self.proc, self.xev = name, log, proc, xev
        self.window = None  # its Window once it is mapped and focused

    def text(self):
        """What the window received so far, as text (an xev log is reduced to its key presses'
        characters)."""
        try:
            with open(self.log, errors="replace") as f:
                data = f.read()
        except FileNotFoundError:
            return ""
        return xev_text(data) if self.xev else data


def xev_text(log):
    """The characters of the key presses in an xev log."""
    text, in_press = [], False
    for line in log.splitlines():
        if line.startswith("KeyPress event"):
            in_press = True
        elif line.startswith("KeyRelease event") or not line.strip():
            in_press = False
        elif in_press and "XLookupString gives" in line and '"' in line:
            text.append(line.split('"', 1)[1].rsplit('"', 1)[0])
    return "".join(text)


def scene(name, **kw):
    """The scene called `name` (one of SCENES), not started yet: use it in a `with`."""
    if name in X11_WINDOW_MANAGERS:
        return X11Scene(name, **kw)
    return {"sway": SwayScene, "kwin": KWinScene, "gnome": GnomeScene}[name](**kw)


def available(name):
    """None where the scene can run here, else why not (for unittest's skip)."""
    needs = {"sway": ["sway", "swaymsg", "wtype", "grim", "foot", "Xwayland"],
             "kwin": ["kwin_wayland", "foot", "Xwayland"],
             "gnome": ["gnome-shell", "foot", "Xwayland"]}.get(name, [(X11_WINDOW_MANAGERS[name] or ["Xvfb"])[0]])
    missing = [tool for tool in needs + ["xdotool", "xprop", "xwininfo", "ffmpeg"] if not shutil.which(tool)]
    if missing:
        return "not installed: " + " ".join(missing)
    if name in ("sway", "kwin", "gnome") and os.geteuid() != 0:
        return "a compositor scene needs root to make its namespace and switch to user %d" % NOBODY
    return None


class Scene(e2e.Session):
    """What every scene offers; the subclasses fill in the desktop."""
    name = None
    user = None  # the uid its clients run as; None: the harness's own

    def __init__(self, monitors=1, **kw):
        kw.setdefault("screen", "%dx%dx24" % (WIDTH * monitors, HEIGHT))
        super().__init__(**kw)
        self.monitor_count = monitors
        self.user_windows = []

    # ---- starting things in the scene ---------------------------------------------------------

    def inside(self, argv):
        """`argv` as run inside the scene, as its user."""
        return list(argv)

    def spawn(self, name, argv, env=None, inside=None, **kw):
        """Starts a process the scene ends on close. Without `env`, a client inside the scene in
        its environment (as its user); with `env`, a helper of the harness's own."""
        if inside is None:
            inside = env is None
        return super().spawn(name, self.inside(argv) if inside else argv, env=env, **kw)

    def launch(self, path, name="norvaly", **env):
        return self.spawn(name, [path], env=self.env(**env), inside=True, cwd=os.path.dirname(path),
                          log=os.path.join(os.path.dirname(path), name + ".log"))

    def run(self, argv, timeout=30, **env):
        return subprocess.run(self.inside(argv), env=self.env(**env), stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)

    def install(self, binary=None, subdir="app", config=None):
        path = super().install(binary, subdir, config)
        if self.user is not None:
            for p in (os.path.dirname(path), path) + ((os.path.join(os.path.dirname(path), "config.ini"),)
                                                      if config is not None else ()):
                os.chown(p, self.user, self.user)
        return path

    def log_path(self, name):
        return os.path.join(self.root, name + ".log")

    def read_log(self, name):
        try:
            with open(self.log_path(name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    # ---- the user's window ------------------------------------------------------------------

    def user_window(self, fullscreen=False, name="userwin", xwayland_window=False):
        """Starts the user's window, waits until it is mapped (and fullscreen if asked) and has
        the keyboard; returns its UserWindow."""
        log = os.path.join(self.root, "%s-%d.keys" % (name, len(self.user_windows)))
        user = self._start_user_window(name, fullscreen, log, xwayland_window)
        self.user_windows.append(user)

        def mapped():
            if user.proc.poll() is not None:
                raise RuntimeError("the user window %s ended: %s" % (name, self.read_log(name)))
            found = [w for w in self.windows() if w.title == name or w.app_id == name]
            if found and fullscreen and not found[0].fullscreen:
                self.make_fullscreen(found[0])  # again: a request made before it was managed is lost
                return None
            return found and found[0]

        window = e2e.wait_until(mapped, READY_TIMEOUT, 0.1)
        if not window:
            raise RuntimeError("the user window %s was not mapped%s" % (name, " fullscreen" if fullscreen else ""))
        self.focus(window)
        user.window = e2e.wait_until(lambda: self.focused_on(name), 10, 0.1)
        if not user.window:
            raise RuntimeError("the user window %s did not get the keyboard" % name)
        return user

    def focused_on(self, name):
        """The active Window if it is the one called `name`, else None."""
        active = self.active_window()
        return active if active and (active.title == name or active.app_id == name) else None

    def _start_xev(self, name, fullscreen, log):
        argv = ["xev", "-name", name, "-event", "keyboard"]
        if fullscreen and not self.window_manager_fullscreen():
            argv += ["-geometry", "%dx%d+0+0" % (WIDTH, HEIGHT)]
        else:
            argv += ["-geometry", "900x600+40+40"]
        proc = self.spawn(name, argv, log=log)
        return proc

    def window_manager_fullscreen(self):
        return True

    def active_window(self):
        """The Window that has the keyboard, or None."""
        for w in self.windows():
            if w.focused:
                return w
        return None

    def geometry_of(self, window):
        """(x, y, width, height) of an X11 window of the program (its inside) on the output."""
        for w in self.windows():
            if w.id == window:
                return w.geometry
        return self.geometry(window)

    # ---- pictures -----------------------------------------------------------------------------

    def pixel(self, x, y):
        """(r, g, b) at x, y of a screenshot of the whole output."""
        shot = os.path.join(self.root, "pixel.png")
        self.screenshot(shot)
        result = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", shot, "-vf", "crop=1:1:%d:%d" % (x, y),
                                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if result.returncode != 0 or len(result.stdout) != 3:
            raise RuntimeError("no pixel at %d,%d: %s" % (x, y, result.stderr.decode(errors="replace")))
        return tuple(result.stdout)

    def monitors(self):
        """(name, x, y, width, height, primary) of each monitor, left to right."""
        if self.monitor_count == 1:
            return [("one", 0, 0, WIDTH, HEIGHT, True)]
        return [("left", 0, 0, WIDTH, HEIGHT, False), ("right", WIDTH, 0, WIDTH, HEIGHT, True)]

    # ---- what each scene fills in -------------------------------------------------------------

    def make_fullscreen(self, window):
        """Asks for `window` (a Window) to be made fullscreen."""

    def _start_user_window(self, name, fullscreen, log, xwayland_window):
        raise NotImplementedError

    def focus(self, window):
        raise NotImplementedError

    def windows(self):
        raise NotImplementedError

    def key(self, name):
        raise NotImplementedError

    def pointer_to(self, x, y):
        raise NotImplementedError

    def click(self, button=1):
        raise NotImplementedError

    def screenshot(self, path):
        raise NotImplementedError


# ---- X11 --------------------------------------------------------------------------------------

def x11_windows(scene):
    """The mapped top-level windows of the scene's X display, topmost first, with their client
    windows' names and states (XWayland's view on a compositor)."""
    active = scene.run(["xdotool", "getactivewindow"]).stdout.strip()
    if not active.isdigit():
        active = scene.run(["xdotool", "getwindowfocus", "-f"]).stdout.strip()
    active = int(active) if active.isdigit() else None
    windows = []
    for top in scene.stacking_order():
        info = xwininfo(scene, top)
        if info.get("Map State") != "IsViewable" or info.get("Class") == "InputOnly" or off_screen(info):
            continue  # window managers keep helper windows there
        client = client_of(scene, top)
        if client is None and (xprop(scene, top, "WM_CLASS") or xprop(scene, top, "WM_NAME")):
            client = top  # no window manager, or override-redirect
        if client is None:
            continue
        cinfo = info if client == top else xwininfo(scene, client)
        wm_class = xprop(scene, client, "WM_CLASS")
        instance, klass = (parse_strings(wm_class) + ["", ""])[:2]
        state = xprop(scene, client, "_NET_WM_STATE")
        pid = xprop(scene, client, "_NET_WM_PID")
        windows.append(Window(
            id=client, title=window_title(scene, client), app_id=instance, wm_class=klass,
            x=int(cinfo["Absolute upper-left X"]), y=int(cinfo["Absolute upper-left Y"]),
            width=int(cinfo["Width"]), height=int(cinfo["Height"]),
            focused=active in (client, top),
            fullscreen="_NET_WM_STATE_FULLSCREEN" in state or covers_a_monitor(scene, cinfo),
            above="_NET_WM_STATE_ABOVE" in state or cinfo.get("Override Redirect State") == "yes",
            pid=int(pid.rsplit("=", 1)[1]) if "=" in pid else 0))
    return windows


def off_screen(info):
    x, y, w, h = (int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    return x + w <= 0 or y + h <= 0


def covers_a_monitor(scene, info):
    """Whether a window's inside covers a whole monitor (fullscreen without a window manager)."""
    x, y, w, h = (int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    return any(x <= mx and y <= my and x + w >= mx + mw and y + h >= my + mh
               for _, mx, my, mw, mh, _ in scene.monitors())


def xwininfo(scene, window):
    values = {}
    for line in scene.run(["xwininfo", "-id", str(window)]).stdout.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return values


def xprop(scene, window, prop):
    out = scene.run(["xprop", "-id", str(window), prop]).stdout.strip()
    return "" if "not found" in out or "no such atom" in out or "=" not in out and ":" not in out else out


def parse_strings(prop):
    """The quoted strings of an xprop line."""
    return prop.split("=", 1)[1].strip().split('"')[1::2] if "=" in prop else []


def window_title(scene, window):
    for prop in ("_NET_WM_NAME", "WM_NAME"):
        strings = parse_strings(xprop(scene, window, prop))
        if strings:
            return strings[0]
    return ""


def client_of(scene, window, depth=3):
    """The client window a window manager manages: `window` itself or the descendant (frames
    nest it a few levels deep) that has WM_STATE."""
    if xprop(scene, window, "WM_STATE"):
        return window
    if depth == 0:
        return None
    for line in scene.run(["xwininfo", "-children", "-id", str(window)]).stdout.splitlines():
        line = line.strip()
        if line.startswith("0x"):
            found = client_of(scene, int(line.split()[0], 16), depth - 1)
            if found:
                return found
    return None


class X11Scene(Scene):
    """Xvfb with one of the X11 window managers (or none)."""

    def __init__(self, name, **kw):
        super().__init__(**kw)
        self.name = name
        self.window_manager = None

    def start(self):
        super().start()
        if self.monitor_count == 2:
            self._two_monitors()
        argv = X11_WINDOW_MANAGERS[self.name]
        if self.name == "fluxbox":
            argv = argv + ["-rc", self._fluxbox_init()]
        self.window_manager = self._start_window_manager(argv, env=self.env()) if argv else None

    def _fluxbox_init(self):
        """Fluxbox's settings without the wallpaper: its stock one fails here and says so in a
        window of its own."""
        os.makedirs(os.path.join(self.home, ".fluxbox"), exist_ok=True)
        overlay = os.path.join(self.home, ".fluxbox", "overlay")
        init = os.path.join(self.home, ".fluxbox", "init")
        with open(overlay, "w") as f:
            f.write("background: none\n")
        with open(init, "w") as f:
            f.write("session.screen0.rootCommand: true\nsession.styleOverlay: %s\n" % overlay)
        return init

    def stop(self, proc, timeout=5):
        if self.name == "fluxbox" and proc is self.window_manager and proc.poll() is None:
            # Fluxbox takes a TERM only at its next X event; it keeps no state worth ending well.
            os.kill(proc.pid, signal.SIGKILL)
        super().stop(proc, timeout)

    def _two_monitors(self):
        """Two monitors side by side on Xvfb's one output, the primary on the right."""
        for name, x, y, width, height, primary in self.monitors():
            r = self.run(["xrandr", "--setmonitor", ("*" if primary else "") + name,
                          "%d/%dx%d/%d+%d+%d" % (width, width // 4, height, height // 4, x, y),
                          "screen" if x == 0 else "none"])
            if r.returncode != 0:
                raise RuntimeError("xrandr --setmonitor: " + r.stderr)

    def window_manager_fullscreen(self):
        return self.name != "none"

    def _start_user_window(self, name, fullscreen, log, xwayland_window):
        return UserWindow(name, log, self._start_xev(name, fullscreen, log), xev=True)

    def make_fullscreen(self, window):
        self.run(["wmctrl", "-i", "-r", str(window.id), "-b", "add,fullscreen"])

    def focus(self, window):
        if self.name == "none":
            self.xdotool("windowfocus", "--sync", str(window.id))
        else:
            self.xdotool("windowactivate", "--sync", str(window.id))

    def windows(self):
        return x11_windows(self)

    def key(self, name):
        self.xdotool("key", name)

    def pointer_to(self, x, y):
        self.xdotool("mousemove", str(x), str(y))

    def click(self, button=1):
        self.xdotool("click", str(button))

    def screenshot(self, path):
        width, height = (int(v) for v in self.screen.split("x")[:2])
        r = self.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                      "%dx%d" % (width, height), "-i", self.display, "-frames:v", "1", path])
        if r.returncode != 0:
            raise RuntimeError("screenshot: " + r.stderr)
        return path


class SwayScene(Scene):
    pass


class KWinScene(Scene):
    pass


class GnomeScene(Scene):
    pass
