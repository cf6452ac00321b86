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

Run a test with `/usr/bin/python3 -B test_x.py --binary PATH [--probe PATH] [--fake-input PATH]
[--virtual-input PATH]`, taking the last two into `desktops.FAKE_INPUT` and
`desktops.VIRTUAL_INPUT` before `e2e.main()`, and register it with `${NORVALY_INPUT_ARGS}` in
CMake (see test_desktops.py and CMakeLists.txt).
"""
import dataclasses
import json
import os
import shutil
import signal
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

def x11_windows(scene):
    """The mapped top-level windows of the scene's X display, topmost first, with their client
    windows' names and states (XWayland's view on a compositor)."""
    active = scene.run(["xdotool", "getactivewindow"]).stdout.strip()
    if not active.isdigit():
        active = scene.run(["xdotool", "getwindowfocus", "-f"]).stdout.strip()
    active = int(active) if active.isdigit() else None
    windows, monitors = [], scene.monitors()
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
            fullscreen="_NET_WM_STATE_FULLSCREEN" in state or covers_a_monitor(monitors, cinfo),
            above="_NET_WM_STATE_ABOVE" in state or cinfo.get("Override Redirect State") == "yes",
            pid=int(pid.rsplit("=", 1)[1]) if "=" in pid else 0))
    return windows


def off_screen(info):
    x, y, w, h = (int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    return x + w <= 0 or y + h <= 0


def covers_a_monitor(monitors, info):
    """Whether a window's inside covers a whole monitor (fullscreen without a window manager)."""
    x, y, w, h = (int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    return any(x <= mx and y <= my and x + w >= mx + mw and y + h >= my + mh
               for _, mx, my, mw, mh, _ in monitors)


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
        self.window_manager = self._start_window_manager(argv) if argv else None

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
        for name, x, y, width, height, primary in TWO_MONITORS:
            r = self.run(["xrandr", "--setmonitor", ("*" if primary else "") + name,
                          "%d/%dx%d/%d+%d+%d" % (width, width // 4, height, height // 4, x, y),
                          "screen" if x == 0 else "none"])
            if r.returncode != 0:
                raise RuntimeError("xrandr --setmonitor: " + r.stderr)

    def window_manager_fullscreen(self):
        return self.name != "none"

    def idle_ms(self):
        if not e2e.PROBE:
            return None
        if getattr(self, "probe", None) is None:
            self.probe = self.spawn("idle probe", [e2e.PROBE], piped=True)
        self.probe.stdin.write("\n")
        self.probe.stdin.flush()
        available, idle = self.probe.stdout.readline().split()
        return int(idle) if available == "1" else None

    def _start_user_window(self, name, fullscreen, log, xwayland_window):
        return UserWindow(name, log, self._start_xev(name, fullscreen, log), parse=xev_text)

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


# ---- Wayland compositors ---------------------------------------------------------------------

# Run as root: gives the command a mount namespace with a private /tmp/.X11-unix (so XWayland
# takes :0 whatever the machine's other displays hold) and a network namespace (for XWayland's
# abstract sockets), then becomes the user.
IP = shutil.which("ip", path="/usr/sbin:/sbin:/usr/bin:/bin")
NAMESPACE = 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && %s link set lo up && exec "$@"'


class CompositorScene(Scene):
    """A headless compositor with XWayland, run as an unprivileged user in namespaces of its own;
    every client runs inside with it."""
    user = NOBODY
    desktop = ""

    def __init__(self, monitors=1, **kw):
        super().__init__(monitors=monitors, **kw)
        self.compositor = None
        self.scene_env = {}

    def _start_xvfb(self):
        pass  # the compositor's XWayland is the display

    def start(self):
        super().start()
        # The user must reach the buses, the programs' folders, HOME and XDG_RUNTIME_DIR.
        for path in (self.root, os.path.dirname(self.session_bus[len("unix:path="):]),
                     os.path.dirname(self.system_bus[len("unix:path="):])):
            os.chmod(path, 0o755)
        for path in (self.home, self.runtime):
            os.chown(path, self.user, self.user)
        self.env_file = os.path.join(self.home, "scene.env")
        self.compositor = self.spawn(self.name, ["unshare", "-m", "-n", "--propagation", "private", "sh", "-c",
                                                 NAMESPACE % IP, "sh"] + self.as_user(
                                                     self.compositor_argv()),
                                     env=self.compositor_env(), log=self.log_path(self.name))
        self.scene_env = e2e.wait_until(self._read_env_file, READY_TIMEOUT, 0.1)
        if not self.scene_env:
            raise RuntimeError("%s did not start: %s" % (self.name, self.read_log(self.name)[-3000:]))
        self.display = self.scene_env.get("DISPLAY")
        self.wait_ready()

    def _read_env_file(self):
        if self.compositor.poll() is not None:
            raise RuntimeError("%s ended at start: %s" % (self.name, self.read_log(self.name)[-3000:]))
        try:
            with open(self.env_file) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return None
        if lines[-1:] != ["END"]:
            return None
        return dict(line.split("=", 1) for line in lines if "=" in line)

    def write_env_command(self):
        """A shell command for the compositor to start once it runs: its clients' environment."""
        return "env > %s.new && echo END >> %s.new && mv %s.new %s" % ((self.env_file,) * 4)

    def helper(self, path):
        """A copy of a helper program the scene's user can run (the build tree may be closed to it)."""
        folder = os.path.join(self.root, "helpers")
        os.makedirs(folder, mode=0o755, exist_ok=True)
        copy = os.path.join(folder, os.path.basename(path))
        if not os.path.exists(copy):
            shutil.copyfile(path, copy)
            os.chmod(copy, 0o755)
        return copy

    def start_devices(self, path):
        """Starts the scene's input helper (--virtual-input, --fake-input): one set of input
        devices for the scene's life, as a user has."""
        self.devices = self.spawn("input devices", [self.helper(path)], piped=True)
        self.device("open")

    def device(self, *actions):
        """Input through the scene's helper; each action is answered once the compositor took it."""
        for action in actions:
            self.devices.stdin.write(action + "\n")
            self.devices.stdin.flush()
            answer = self.devices.stdout.readline().strip()
            if answer != "ok":
                raise RuntimeError("input devices: %s" % (answer or "ended"))

    def key_codes(self, name):
        """The device actions of a key or chord."""
        mods, code = evdev_chord(name)
        return ["down:%d" % m for m in mods] + ["key:%d" % code] + ["up:%d" % m for m in reversed(mods)]

    def as_user(self, argv):
        return ["setpriv", "--reuid=%d" % self.user, "--regid=%d" % self.user, "--clear-groups", "--"] + list(argv)

    def inside(self, argv):
        if self.compositor is None:
            return list(argv)
        return ["nsenter", "-t", str(self.compositor.pid), "-m", "-n", "--"] + self.as_user(argv)

    def compositor_env(self):
        env = self._base_env()
        env.update({"DBUS_SESSION_BUS_ADDRESS": self.session_bus, "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus,
                    "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": self.desktop})
        return env

    def env(self, **extra):
        env = super().env()
        for key in ("WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "SWAYSOCK", "XCURSOR_SIZE"):
            if key in self.scene_env:
                env[key] = self.scene_env[key]
        env.update({"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": self.desktop})
        env.update({k: v for k, v in extra.items() if v is not None})
        for k in [k for k, v in extra.items() if v is None]:
            env.pop(k, None)
        return env

    def wait_ready(self):
        """Waits until XWayland answers (the compositor may start it late)."""
        if not e2e.wait_until(lambda: self.run(["xprop", "-root", "-len", "1", "_NET_SUPPORTED"]).returncode == 0,
                              READY_TIMEOUT, 0.2):
            raise RuntimeError("XWayland of %s did not answer: %s" % (self.name, self.read_log(self.name)[-3000:]))

    def _start_user_window(self, name, fullscreen, log, xwayland_window):
        if xwayland_window:
            return UserWindow(name, log, self._start_xev(name, fullscreen, log), parse=xev_text)
        # foot, a Wayland-native terminal, whose shell writes every byte it gets into the log.
        log = os.path.join(self.home, os.path.basename(log))
        argv = ["foot", "--app-id", name, "--title", name] + (["--fullscreen"] if fullscreen else []) + [
            "sh", "-c", 'stty raw -echo && exec cat > "$0"', log]
        return UserWindow(name, log, self.spawn(name, argv, log=self.log_path(name)), )

    def window_manager_fullscreen(self):
        return True

    def pixels(self, window):
        """A window's inside as the output shows it: XWayland's own picture of it is not what the
        user sees. Raw RGB bytes."""
        return self.area(*self.geometry_of(window))

    def make_fullscreen(self, window):
        if window.x11:  # foot starts fullscreen
            self.run(["wmctrl", "-i", "-r", str(window.id), "-b", "add,fullscreen"])


def key_chord(name):
    """("alt+s") -> (["alt"], "s")."""
    *mods, key = name.split("+")
    return [m.lower() for m in mods], key


class SwayScene(CompositorScene):
    """sway 1.7 (wlroots) headless; `config_lines` add to its configuration."""
    name = "sway"
    desktop = "sway"

    def __init__(self, monitors=1, config_lines=(), **kw):
        super().__init__(monitors=monitors, **kw)
        self.config_lines = list(config_lines)

    def compositor_argv(self):
        config = os.path.join(self.home, "sway.conf")
        lines = ["xwayland force", "output HEADLESS-1 resolution %dx%d position 0 0" % (WIDTH, HEIGHT),
                 "default_border none"]
        lines += self.config_lines + ["exec '%s'" % self.write_env_command()]
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        return ["sway", "-d", "-c", config]

    def compositor_env(self):
        return dict(super().compositor_env(), WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                    WLR_RENDERER="pixman")

    def start(self):
        super().start()
        if self.monitor_count == 2:
            self.swaymsg("create_output")
            self.swaymsg("output HEADLESS-2 resolution %dx%d position %d 0" % (WIDTH, HEIGHT, WIDTH))
            # sway has no primary output: the user is on the right one.
            self.swaymsg("focus output HEADLESS-2")
        if VIRTUAL_INPUT:
            self.start_devices(VIRTUAL_INPUT)

    def swaymsg(self, *args):
        r = self.run(["swaymsg"] + list(args), timeout=10)
        if r.returncode != 0:
            raise RuntimeError("swaymsg %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r.stdout

    def tree(self):
        return json.loads(self.swaymsg("-t", "get_tree", "-r"))

    def windows(self):
        found = []

        def walk(node, floating):
            if node.get("type") in ("con", "floating_con") and node.get("pid") and not node.get("nodes"):
                props = node.get("window_properties") or {}
                rect, inner = node["rect"], node.get("window_rect") or {"x": 0, "y": 0, "width": node["rect"][
                    "width"], "height": node["rect"]["height"]}
                found.append(Window(
                    id=node.get("window") or node["id"], title=node.get("name") or "",
                    app_id=node.get("app_id") or props.get("instance", ""), wm_class=props.get("class", ""),
                    x=rect["x"] + inner["x"], y=rect["y"] + inner["y"], width=inner["width"],
                    height=inner["height"], focused=bool(node.get("focused")),
                    fullscreen=bool(node.get("fullscreen_mode")), above=floating, pid=node["pid"],
                    x11=node.get("shell") == "xwayland", scene_id=node["id"]))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        walk(self.tree(), False)
        return found

    def focus(self, window):
        self.swaymsg("[con_id=%d] focus" % window.scene_id)

    def key(self, name):
        if VIRTUAL_INPUT:
            self.device(*self.key_codes(name))
            return
        # wtype makes a keymap per call, which XWayland applies late: an X11 client may get the
        # key through the keymap before.
        mods, key = key_chord(name)
        argv = ["wtype"]
        for m in mods:
            argv += ["-M", m]
        argv += ["-k", key]
        for m in reversed(mods):
            argv += ["-m", m]
        r = self.run(argv, timeout=10)
        if r.returncode != 0:
            raise RuntimeError("wtype: " + r.stderr)

    def pointer_to(self, x, y):
        if VIRTUAL_INPUT:
            monitors = self.monitors()
            width = max(m[1] + m[3] for m in monitors)
            height = max(m[2] + m[4] for m in monitors)
            self.device("move:%d,%d,%d,%d" % (x, y, width, height))
        else:
            self.swaymsg("seat - cursor set %d %d" % (x, y))

    def click(self, button=1):
        if VIRTUAL_INPUT:
            self.device("click:%d" % BUTTONS[button])
        else:
            self.swaymsg("seat - cursor press button%d" % button)
            self.swaymsg("seat - cursor release button%d" % button)

    def screenshot(self, path):
        r = subprocess.run(self.inside(["grim", "-t", "png", "-"]), env=self.env(), stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        if r.returncode != 0:
            raise RuntimeError("grim: " + r.stderr.decode(errors="replace"))
        with open(path, "wb") as f:
            f.write(r.stdout)
        return path


# evdev key codes (linux/input-event-codes.h) of the X keysym names `key` takes.
EVDEV_KEYS = dict(
    [(c, 16 + i) for i, c in enumerate("qwertyuiop")] + [(c, 30 + i) for i, c in enumerate("asdfghjkl")] +
    [(c, 44 + i) for i, c in enumerate("zxcvbnm")] + [(str((i + 1) % 10), 2 + i) for i in range(10)] +
    [("Escape", 1), ("BackSpace", 14), ("Tab", 15), ("Return", 28), ("space", 57), ("Up", 103), ("Left", 105),
     ("Right", 106), ("Down", 108), ("Shift_L", 42), ("Control_L", 29), ("Alt_L", 56), ("Super_L", 125),
     ("shift", 42), ("ctrl", 29), ("alt", 56), ("super", 125), ("logo", 125)])
BUTTONS = {1: 272, 2: 274, 3: 273}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT

FAKE_INPUT = None  # the norvaly_fake_input helper (--fake-input): KWin's fake-input protocol
VIRTUAL_INPUT = None  # the norvaly_virtual_input helper (--virtual-input): sway's virtual devices


def take_input_args():
    """Takes the input helpers' paths (--fake-input, --virtual-input) off the command line."""
    global FAKE_INPUT, VIRTUAL_INPUT
    FAKE_INPUT = e2e.take_arg("--fake-input")
    VIRTUAL_INPUT = e2e.take_arg("--virtual-input")

# The windows as KWin's scripting sees them, printed to KWin's log behind a marker.
KWIN_WINDOWS_JS = """
var out = [];
var list = workspace.clientList();
for (var i = 0; i < list.length; ++i) {
    var c = list[i];
    if (!c.normalWindow && !c.dialog && !c.utility && !c.notification && !c.onScreenDisplay) continue;
    if (c.minimized || c.deleted) continue;
    out.push({caption: String(c.caption), resourceClass: String(c.resourceClass),
              resourceName: String(c.resourceName), desktopFile: String(c.desktopFileName || ""),
              windowId: c.windowId || 0, x: c.geometry.x, y: c.geometry.y,
              width: c.geometry.width, height: c.geometry.height, active: c.active,
              fullScreen: c.fullScreen, keepAbove: c.keepAbove, pid: c.pid || 0,
              uuid: String(c.internalId)});
}
print("%(marker)s " + JSON.stringify(out));
"""

KWIN_ON_WINDOW_JS = """
var list = workspace.clientList();
for (var i = 0; i < list.length; ++i) {
    if (String(list[i].internalId) == "%(uuid)s") { var c = list[i]; %(action)s; }
}
print("%(marker)s done");
"""


def evdev_chord(name):
    mods, key = key_chord(name)
    codes = [EVDEV_KEYS[m] for m in mods]
    return codes, EVDEV_KEYS[key]


class KWinScene(CompositorScene):
    """KWin 5.27 on its virtual backend; its clients' input through fake input."""
    name = "kwin"
    desktop = "KDE"

    def __init__(self, monitors=1, **kw):
        super().__init__(monitors=monitors, **kw)
        self.scripts = 0

    def compositor_argv(self):
        # The packaged binary carries a file capability that the kernel refuses here: a copy has none.
        folder = os.path.join(self.root, "kwin")
        os.makedirs(folder, mode=0o755)
        exe = os.path.join(folder, "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), exe)
        os.chmod(exe, 0o755)
        return [exe, "--virtual", "--width", str(WIDTH), "--height", str(HEIGHT), "--output-count",
                str(self.monitor_count), "--socket", "wayland-kwin", "--no-lockscreen", "--no-global-shortcuts",
                "--no-kactivities", "--xwayland", "--exit-with-session",
                "sh -c '%s && exec sleep 1000000'" % self.write_env_command()]

    def compositor_env(self):
        # The scripting log carries script answers;
        # fake input and screenshots are for any client of this private compositor.
        return dict(super().compositor_env(), QT_LOGGING_RULES="kwin_scripting=true",
                    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1", KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")

    def script(self, code):
        """Runs a KWin script; returns what it printed behind the marker it is given."""
        self.scripts += 1
        marker = "NORVALY-SCRIPT-%d" % self.scripts
        path = os.path.join(self.root, "kwin", marker + ".js")
        with open(path, "w") as f:
            f.write(code.replace("%(marker)s", marker))
        os.chmod(path, 0o644)
        for method, args in (("loadScript", [path, marker]), ("start", [])):
            r = self.run(["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
                          "--method", "org.kde.kwin.Scripting." + method] + args, timeout=10)
            if r.returncode != 0:
                raise RuntimeError("KWin scripting %s: %s" % (method, r.stderr))

        def answer():
            for line in self.read_log(self.name).split("\n")[:-1]:  # whole lines only
                if marker + " " in line:
                    return line.split(marker + " ", 1)[1]
                if marker + ".js" in line:
                    return line  # its error
            return None
        out = e2e.wait_until(answer, 10, 0.02)
        if out and marker + ".js" in out:
            raise RuntimeError("KWin script: " + out)
        self.run(["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
                  "--method", "org.kde.kwin.Scripting.unloadScript", marker], timeout=10)
        if out is None:
            raise RuntimeError("KWin script gave no answer: " + self.read_log(self.name)[-2000:])
        return out

    def windows(self):
        windows = []
        for c in json.loads(self.script(KWIN_WINDOWS_JS)):
            windows.append(Window(
                id=c["windowId"] or c["uuid"], title=c["caption"], app_id=c["desktopFile"] or c["resourceName"],
                wm_class=c["resourceClass"] if c["windowId"] else "", x=int(c["x"]), y=int(c["y"]),
                width=int(c["width"]), height=int(c["height"]), focused=bool(c["active"]),
                fullscreen=bool(c["fullScreen"]), above=bool(c["keepAbove"]), pid=c["pid"],
                x11=bool(c["windowId"]), scene_id=c["uuid"]))
        return windows

    def _on_window(self, window, action):
        self.script(KWIN_ON_WINDOW_JS.replace("%(uuid)s", window.scene_id).replace("%(action)s", action))

    def focus(self, window):
        self._on_window(window, "workspace.activeClient = c")

    def make_fullscreen(self, window):
        self._on_window(window, "c.fullScreen = true")

    def _start_user_window(self, name, fullscreen, log, xwayland_window):
        if xwayland_window:
            return super()._start_user_window(name, fullscreen, log, xwayland_window)
        # foot dies of the virtual outputs' unknown size; wev is native too, titled "wev".
        return UserWindow("wev", log, self.spawn("wev", ["stdbuf", "-oL", "wev", "-f", "wl_keyboard:key"], log=log),
                          parse=wev_text)

    def start(self):
        super().start()
        if not FAKE_INPUT:
            raise RuntimeError("the kwin scene needs --fake-input (norvaly_fake_input)")
        self.start_devices(FAKE_INPUT)

    def key(self, name):
        self.device(*self.key_codes(name))

    def pointer_to(self, x, y):
        self.device("move:%d,%d" % (x, y))

    def click(self, button=1):
        self.device("click:%d" % BUTTONS[button])

    def screenshot(self, path):
        """The whole workspace through KWin's ScreenShot2, as PNG."""
        import dbus
        import threading
        bus = dbus.bus.BusConnection(self.session_bus)
        shots = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                               "org.kde.KWin.ScreenShot2")
        r, w = os.pipe()
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(r, 1 << 16), b"")))
        reader.start()
        try:
            info = shots.CaptureWorkspace({"native-resolution": True}, dbus.types.UnixFd(w), timeout=20)
        finally:
            os.close(w)
            reader.join(20)
            os.close(r)
        width, height, stride = int(info["width"]), int(info["height"]), int(info["stride"])
        raw = b"".join(chunks)
        rows = b"".join(raw[y * stride:y * stride + width * 4] for y in range(height))
        # QImage's 32-bit formats are B, G, R, A in memory on a little-endian machine.
        conv = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                               "%dx%d" % (width, height), "-i", "-", "-frames:v", "1", path], input=rows,
                              capture_output=True, timeout=30)
        if conv.returncode != 0:
            raise RuntimeError("screenshot: " + conv.stderr.decode(errors="replace"))
        return path


# A GNOME Shell extension of the tests' own: it turns on the shell's unsafe mode, so that the
# tests may evaluate JavaScript in it (window list, focus, fullscreen) and take screenshots.
GNOME_EXTENSION = "norvaly-tests@norvaly"
GNOME_EXTENSION_JS = """
class Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
function init() { return new Extension(); }
"""
GNOME_LEAVE_OVERVIEW_JS = """(() => {
    const main = imports.ui.main;
    if (main.layoutManager._startingUp) return false;
    if (main.overview.visible && !main.overview.animationInProgress) main.overview.hide();
    return !main.overview.visible;
})()"""
GNOME_WINDOWS_JS = """
global.get_window_actors().map(a => {
    const w = a.meta_window, r = w.get_frame_rect(), x11 = w.get_client_type() == 1;
    return {id: x11 ? parseInt(w.get_description(), 16) : w.get_id(), gnome_id: w.get_id(), x11: x11,
            title: w.get_title() || "", wm_class: w.get_wm_class() || "",
            instance: w.get_wm_class_instance() || "", app_id: w.get_gtk_application_id() || "",
            x: r.x, y: r.y, width: r.width, height: r.height, focused: w.has_focus(),
            fullscreen: w.is_fullscreen(), above: w.is_above(), pid: w.get_pid(), hidden: w.is_hidden()};
})
"""


class GnomeScene(CompositorScene):
    """GNOME Shell 43 headless (Mutter); input through Mutter's remote desktop."""
    name = "gnome"
    desktop = "GNOME"
    WAYLAND_NAME = "wayland-gnome"

    def __init__(self, monitors=1, **kw):
        super().__init__(monitors=monitors, **kw)
        self.bus = None
        self.input = None

    def compositor_argv(self):
        folder = os.path.join(self.home, ".local", "share", "gnome-shell", "extensions", GNOME_EXTENSION)
        os.makedirs(folder)
        with open(os.path.join(folder, "metadata.json"), "w") as f:
            json.dump({"uuid": GNOME_EXTENSION, "name": "Norvaly tests", "description": "Lets the tests look in",
                       "shell-version": ["43"]}, f)
        with open(os.path.join(folder, "extension.js"), "w") as f:
            f.write(GNOME_EXTENSION_JS)
        for parent, dirs, files in os.walk(self.home):
            for name in dirs + files:
                os.chown(os.path.join(parent, name), self.user, self.user)
        argv = ["gnome-shell", "--wayland", "--headless", "--sm-disable", "--wayland-display", self.WAYLAND_NAME]
        for _ in range(self.monitor_count):
            argv += ["--virtual-monitor", "%dx%d" % (WIDTH, HEIGHT)]
        return argv

    def compositor_env(self):
        return dict(super().compositor_env(), GSETTINGS_BACKEND="memory")

    def _read_env_file(self):
        """Mutter says nothing of its displays; they are found where it makes them."""
        if self.compositor.poll() is not None:
            raise RuntimeError("gnome-shell ended at start: " + self.read_log(self.name)[-3000:])
        # Its X sockets are in the scene's own /tmp/.X11-unix: the lowest is the public display.
        x11 = os.path.join("/proc", str(self.compositor.pid), "root", "tmp", ".X11-unix")
        try:
            displays = sorted(int(n[1:]) for n in os.listdir(x11) if n[1:].isdigit())
        except OSError:
            return None
        auth = [n for n in os.listdir(self.runtime) if n.startswith(".mutter-Xwaylandauth.")]
        if not displays or not auth or not os.path.exists(os.path.join(self.runtime, self.WAYLAND_NAME)):
            return None
        return {"DISPLAY": ":%d" % displays[0], "XAUTHORITY": os.path.join(self.runtime, auth[0]),
                "WAYLAND_DISPLAY": self.WAYLAND_NAME}

    def wait_ready(self):
        import dbus
        super().wait_ready()
        self.bus = dbus.bus.BusConnection(self.session_bus)
        if not e2e.wait_until(lambda: self.bus.name_has_owner("org.gnome.Shell"), READY_TIMEOUT, 0.1):
            raise RuntimeError("gnome-shell is not on the bus: " + self.read_log(self.name)[-3000:])
        shell = self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell")
        if not dbus.Interface(shell, "org.gnome.Shell.Extensions").EnableExtension(GNOME_EXTENSION):
            raise RuntimeError("the tests' GNOME Shell extension did not start: " + self.read_log(self.name)[-3000:])
        self.shell = dbus.Interface(shell, "org.gnome.Shell")
        if not e2e.wait_until(lambda: self.shell.Eval("1")[0], 10, 0.1):
            raise RuntimeError("GNOME Shell does not evaluate")
        # The shell starts in its overview, which takes the keyboard: the user left it.
        if not e2e.wait_until(lambda: self.eval(GNOME_LEAVE_OVERVIEW_JS), READY_TIMEOUT, 0.1):
            raise RuntimeError("GNOME Shell stayed in its overview")
        # What the shell says at start of itself ("Screen Lock disabled") is no test's banner.
        self.eval("imports.ui.main.messageTray.getSources().forEach(s => s.destroy())")
        if self.monitor_count == 2:
            self._primary_on_the_right()
        desktop = self.bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        path = dbus.Interface(desktop, "org.gnome.Mutter.RemoteDesktop").CreateSession()
        self.input = dbus.Interface(self.bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                    "org.gnome.Mutter.RemoteDesktop.Session")
        self.input.Start()
        self._keyboard_reaches_clients()

    def _keyboard_reaches_clients(self):
        """Mutter makes the session's virtual keyboard at its first key, and the keys before it
        is set up are lost to clients: Shift is pressed into a probe window until one arrives."""
        log = os.path.join(self.root, "input-probe.log")
        probe = self.spawn("input probe", ["xev", "-name", "norvaly-input-probe", "-event", "keyboard"], log=log)
        try:
            window = e2e.wait_until(lambda: self.focused_on("norvaly-input-probe"), READY_TIMEOUT, 0.1)
            if not window:
                raise RuntimeError("the input probe did not get the keyboard")

            def arrived():
                self.key("Shift_L")
                return e2e.wait_until(lambda: "KeyPress event" in open(log).read(), 0.5, 0.02)
            if not e2e.wait_until(arrived, READY_TIMEOUT, 0):
                raise RuntimeError("no key of Mutter's remote desktop reaches a window")
        finally:
            self.stop(probe)
        e2e.wait_until(lambda: not [w for w in self.windows() if w.title == "norvaly-input-probe"], 10, 0.1)

    def _primary_on_the_right(self):
        """Mutter lays its virtual monitors out left to right, the first one primary: the right
        one becomes primary through its display configuration (for this run only)."""
        import dbus
        config = dbus.Interface(self.bus.get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig"),
                                "org.gnome.Mutter.DisplayConfig")
        serial, monitors, logical, _ = config.GetCurrentState()
        current = {}
        for (connector, _, _, _), modes, _ in monitors:
            for mode in modes:
                if mode[6].get("is-current"):
                    current[connector] = mode[0]
        rightmost = max(int(m[0]) for m in logical)
        layout = [(m[0], m[1], m[2], m[3], int(m[0]) == rightmost,
                   [(c[0], current[c[0]], dbus.Dictionary({}, signature="sv")) for c in m[5]])
                  for m in logical]
        config.ApplyMonitorsConfig(serial, 1, dbus.Array(layout, signature="(iiduba(ssa{sv}))"),
                                   dbus.Dictionary({}, signature="sv"))
        if not e2e.wait_until(lambda: [m[5] for m in self.monitors()] == [False, True], 10, 0.1):
            raise RuntimeError("Mutter kept its primary monitor: %s" % self.monitors())

    def close(self):
        if self.input is not None:
            try:
                self.input.Stop()
            except Exception:
                pass  # the shell may be gone
            self.input = None
        if self.bus is not None:
            self.bus.close()
            self.bus = None
        super().close()

    def eval(self, code):
        """The JSON value of a JavaScript expression evaluated in the shell."""
        ok, out = self.shell.Eval("JSON.stringify(%s)" % code)
        if not ok:
            raise RuntimeError("GNOME Shell could not evaluate: " + str(out))
        return json.loads(json.loads(out)) if out else None

    def windows(self):
        windows = []
        for w in self.eval(GNOME_WINDOWS_JS):
            if w["hidden"] or w["x"] + w["width"] <= 0 or w["y"] + w["height"] <= 0:
                continue
            windows.append(Window(
                id=w["id"], title=w["title"], app_id=(w["instance"] if w["x11"] else w["app_id"] or w["wm_class"]),
                wm_class=w["wm_class"] if w["x11"] else "", x=w["x"], y=w["y"], width=w["width"],
                height=w["height"], focused=w["focused"], fullscreen=w["fullscreen"], above=w["above"],
                pid=w["pid"], x11=w["x11"], scene_id=w["gnome_id"]))
        return windows

    def idle_ms(self):
        import dbus
        monitor = self.bus.get_object("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core")
        return int(dbus.Interface(monitor, "org.gnome.Mutter.IdleMonitor").GetIdletime())

    def notifications(self):
        """(source title, notification title, body) of each notification the shell holds: what
        its banners showed."""
        return [tuple(n) for n in self.eval(
            "[].concat(...imports.ui.main.messageTray.getSources().map(s => s.notifications.map("
            "n => [s.title || '', n.title || '', n.bannerBodyText || ''])))")]

    def _on_window(self, window, action):
        self.eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_id() == %d)"
                  ".map(w => { %s; return true; })" % (window.scene_id, action))

    def focus(self, window):
        self._on_window(window, "w.activate(global.get_current_time())")

    def make_fullscreen(self, window):
        self._on_window(window, "w.make_fullscreen()")

    def key(self, name):
        mods, code = evdev_chord(name)
        for m in mods:
            self.input.NotifyKeyboardKeycode(m, True)
        self.input.NotifyKeyboardKeycode(code, True)
        self.input.NotifyKeyboardKeycode(code, False)
        for m in reversed(mods):
            self.input.NotifyKeyboardKeycode(m, False)

    def pointer_to(self, x, y):
        # Absolute motion needs a screen-cast stream; relative motion from where the pointer is.
        at_x, at_y = self.eval("global.get_pointer()")[:2]
        self.input.NotifyPointerMotionRelative(float(x - at_x), float(y - at_y))

    def click(self, button=1):
        self.input.NotifyPointerButton(BUTTONS[button], True)
        self.input.NotifyPointerButton(BUTTONS[button], False)

    def screenshot(self, path):
        import dbus
        shots = dbus.Interface(self.bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot"),
                               "org.gnome.Shell.Screenshot")
        # The shell writes as the scene's user.
        mine = os.path.join(self.home, "screenshot.png")
        ok, _ = shots.Screenshot(False, False, mine)
        if not ok:
            raise RuntimeError("GNOME Shell took no screenshot")
        shutil.move(mine, path)
        return path
