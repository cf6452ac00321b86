"""The GNOME Shell 43 scene of desktops.py."""
import json
import os
import shutil

import norvaly_e2e as e2e
from desktops import HEIGHT, READY_TIMEOUT, WIDTH, Window
from scene_compositor import BUTTONS, CompositorScene, evdev_chord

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
