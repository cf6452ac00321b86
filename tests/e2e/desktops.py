"""The real desktops people run, as scenes for end-to-end tests of the real program.

A scene is a norvaly_e2e.Session (private buses, the fake logind, HOME, XDG_RUNTIME_DIR,
`install`, `launch`, `power_off_calls`, `countdown_windows`, `wait_for_window`...) whose display
belongs to a real window manager or compositor:

  X11 under Xvfb:  "none", "openbox", "fluxbox", "xfwm4", "icewm"
  Wayland, headless, each with XWayland: "sway" (1.7), "kwin" (5.27), "gnome" (Shell 43)

The compositors refuse root, so they run as user 65534 in a mount and network namespace of
their own (a private /tmp/.X11-unix). Everything started through the scene runs inside it as
that user: `launch` (the program), `spawn(name, argv)` (a client; pass `env=` for a helper of
the harness's own outside), `run(argv)` and every Session helper built on it (xdotool, xprop,
xwininfo on XWayland's view). The scene is a context manager; leaving it ends every process it
started.

    import desktops
    import norvaly_e2e as e2e

    for name in desktops.SCENES:
        if desktops.available(name):               # a reason it cannot run here, or None
            continue
        with desktops.scene(name) as scene:
            path = scene.install(config="[General]\ntime=1\n")
            program = scene.launch(path)           # as the scene's user, in scene.env()
            scene.assert_private_system_bus(program.pid)
            user = scene.user_window(fullscreen=True)   # mapped, focused; logs what it gets
            countdown = e2e.wait_until(scene.countdown_windows, 10)
            x, y, w, h = scene.geometry_of(countdown[0])
            print(scene.pixel(x + w // 2, y + h // 2))  # from a screenshot of the whole output
            scene.key("a")                         # through the scene's own input path
            assert e2e.wait_until(lambda: user.text() == "a", 5)

What a scene offers:
- `user_window(fullscreen=False, name="userwin", xwayland_window=False)`: the user's window,
  focused, as a UserWindow (`.text()`: what it received; `.window`: its Window). X11: xev.
  Compositors: Wayland-native foot (sway, GNOME) or wev (KWin, where foot cannot run; it is
  called "wev"); `xwayland_window=True` gives an xev through XWayland instead.
- `key(name)`: an X keysym name or chord ("a", "Return", "Escape", "alt+s"); `pointer_to(x, y)`,
  `click(button)`. X11: xdotool. sway: a virtual keyboard and pointer (--virtual-input, the
  norvaly_virtual_input helper; without it wtype and the seat's cursor commands, whose keys X11
  clients may miss); KWin: its fake input (--fake-input, norvaly_fake_input); GNOME: Mutter's
  remote desktop. Each compositor scene keeps one set of devices for its life, as a user has.
  Never XTEST into XWayland: the compositor would not see it.
- `windows()`: [Window(id, title, app_id, wm_class, x, y, width, height, focused, fullscreen,
  above, pid, x11, scene_id)], topmost first on X11. `id` is the X11 window of an X11 client (as
  xdotool gives it), so `geometry_of(x11_window)` and `focus(window)` work for the program's own
  windows; `active_window()`, `focused_on(name)`, `make_fullscreen(window)`.
- `screenshot(path)` (PNG of every monitor), `pixel(x, y)`, `area(x, y, w, h)`, `pixels(window)`
  (so Session's `settled_pixels` works on compositors too).
- `monitors()`: (name, x, y, width, height, primary) as RandR shows them to X11 clients.
  `scene(name, monitors=2)`: two side by side; the primary is the right one on Xvfb and GNOME;
  KWin makes its first (left) output primary; sway has none (the right one has the focus).
- `idle_ms()`: the idle time as the program reads it where it can be read at any time (X11
  through --probe, GNOME through Mutter's idle monitor); None on sway and KWin.
- sway: `scene("sway", config_lines=["bar { tray_output * }"])`, `swaymsg("inhibit_idle open")`,
  `tree()`. KWin: `script(js)`. GNOME: `eval(js)`, `notifications()` (what its banners showed).

The scenes themselves are in scene_x11.py (X11Scene), scene_compositor.py (what the compositors
share), scene_sway.py, scene_kwin.py and scene_gnome.py; this module names them.

Run a test with `/usr/bin/python3 -B test_x.py --binary PATH [--probe PATH] [--fake-input PATH]
[--virtual-input PATH]`, taking the last two into `desktops.FAKE_INPUT` and
`desktops.VIRTUAL_INPUT` before `e2e.main()`, and register it with `${NORVALY_INPUT_ARGS}` in
CMake (see test_desktops.py and CMakeLists.txt).
"""
import dataclasses
import os
import shutil
import subprocess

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
# Where a scene can place them: the primary on the right.
TWO_MONITORS = (("left", 0, 0, WIDTH, HEIGHT, False), ("right", WIDTH, 0, WIDTH, HEIGHT, True))
READY_TIMEOUT = 60  # a compositor's start on a busy 2-core machine


@dataclasses.dataclass
class Window:
    """A top-level window as the scene's window manager shows it. `id` is its X11 window where it
    has one (the client window, not a frame), else the compositor's own id."""
    id: object  # int for X11 windows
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
    x11: bool = True  # an X11 window (through XWayland on a compositor)
    scene_id: object = 0  # the compositor's own id for it (sway: container, KWin: uuid, GNOME: id)

    @property
    def geometry(self):
        return self.x, self.y, self.width, self.height


class UserWindow:
    """A window of the user's that logs the text it receives."""

    def __init__(self, name, log, proc, parse=None):
        self.name, self.log, self.proc, self.parse = name, log, proc, parse
        self.window = None  # its Window once it is mapped and focused

    def text(self):
        """What the window received so far, as text (an event log is reduced to its key presses'
        characters)."""
        try:
            with open(self.log, errors="replace") as f:
                data = f.read()
        except FileNotFoundError:
            return ""
        return self.parse(data) if self.parse else data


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


def wev_text(log):
    """The characters of the key presses in a wev log."""
    text, pressed = [], False
    for line in log.splitlines():
        if "wl_keyboard] key:" in line:
            pressed = "(pressed)" in line
        elif pressed and "utf8: '" in line:
            text.append(line.split("utf8: '", 1)[1].rsplit("'", 1)[0])
            pressed = False
    return "".join(text)
IP = shutil.which("ip", path="/usr/sbin:/sbin:/usr/bin:/bin")

FAKE_INPUT = None  # the norvaly_fake_input helper (--fake-input): KWin's fake-input protocol
VIRTUAL_INPUT = None  # the norvaly_virtual_input helper (--virtual-input): sway's virtual devices


def take_input_args():
    """Takes the input helpers' paths (--fake-input, --virtual-input) off the command line."""
    global FAKE_INPUT, VIRTUAL_INPUT
    FAKE_INPUT = e2e.take_arg("--fake-input")
    VIRTUAL_INPUT = e2e.take_arg("--virtual-input")


def scene(name, **kw):
    """The scene called `name` (one of SCENES), not started yet: use it in a `with`."""
    if name in X11_WINDOW_MANAGERS:
        return X11Scene(name, **kw)
    return {"sway": SwayScene, "kwin": KWinScene, "gnome": GnomeScene}[name](**kw)


def available(name):
    """None where the scene can run here, else why not (for unittest's skip)."""
    if name in X11_WINDOW_MANAGERS:
        needs = ["Xvfb", "wmctrl"] + (X11_WINDOW_MANAGERS[name] or [])[:1]
    else:
        needs = {"sway": ["sway", "swaymsg", "wtype", "grim"], "kwin": ["kwin_wayland"],
                 "gnome": ["gnome-shell"]}[name] + ["foot", "Xwayland", "unshare", "nsenter", "setpriv"]
    missing = [tool for tool in needs + ["xdotool", "xprop", "xwininfo", "ffmpeg"] if not shutil.which(tool)]
    if missing:
        return "not installed: " + " ".join(missing)
    if name == "kwin" and not FAKE_INPUT:
        return "the kwin scene needs --fake-input (norvaly_fake_input)"
    if name not in X11_WINDOW_MANAGERS and not IP:
        return "not installed: ip"
    if name not in X11_WINDOW_MANAGERS and os.geteuid() != 0:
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
        name = user.name  # a scene may have to use the window's own name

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

    def area(self, x, y, width, height):
        """Raw RGB bytes of a box of a screenshot of the whole output."""
        shot = os.path.join(self.root, "area.png")
        self.screenshot(shot)
        result = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", shot, "-vf",
                                 "crop=%d:%d:%d:%d" % (width, height, x, y), "-frames:v", "1", "-f", "rawvideo",
                                 "-pix_fmt", "rgb24", "-"],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if result.returncode != 0 or len(result.stdout) != width * height * 3:
            raise RuntimeError("no %dx%d+%d+%d in the screenshot: %s" % (
                width, height, x, y, result.stderr.decode(errors="replace")))
        return result.stdout

    def pixel(self, x, y):
        """(r, g, b) at x, y of a screenshot of the whole output."""
        return tuple(self.area(x, y, 1, 1))

    def monitors(self):
        """(name, x, y, width, height, primary) of each monitor as X11 clients see them (RandR),
        left to right."""
        found = []
        for line in self.run(["xrandr", "--listmonitors"]).stdout.splitlines()[1:]:
            fields = line.split()
            if len(fields) < 3:
                continue
            size, _, position = fields[2].partition("+")
            width, height = (int(v.split("/")[0]) for v in size.split("x"))
            x, y = (int(v) for v in position.split("+"))
            found.append((fields[1].lstrip("+*"), x, y, width, height, "*" in fields[1]))
        return sorted(found, key=lambda m: (m[1], m[2]))

    def idle_ms(self):
        """The session's idle time in ms as the program's source reads it, where it can be read
        at any moment (X11: the screen saver extension, through --probe; GNOME: Mutter's idle
        monitor); None where the compositor only notifies (sway, KWin)."""
        return None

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


# The scenes of each desktop, imported last: they build on Scene above.
from scene_x11 import X11Scene  # noqa: E402
from scene_sway import SwayScene  # noqa: E402
from scene_kwin import KWinScene  # noqa: E402
from scene_gnome import GnomeScene  # noqa: E402
