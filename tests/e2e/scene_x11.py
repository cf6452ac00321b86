"""The X11 scenes of desktops.py: Xvfb, with a window manager or none, and X11's view of the
windows (also XWayland's, for the compositor scenes)."""
import os
import signal

import norvaly_e2e as e2e
from desktops import TWO_MONITORS, X11_WINDOW_MANAGERS, Scene, UserWindow, Window, xev_text
from x11_display import x11grab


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
        r = self.run(x11grab(self.display, path, "%dx%d" % (width, height)))
        if r.returncode != 0:
            raise RuntimeError("screenshot: " + r.stderr)
        return path


# ---- Wayland compositors ---------------------------------------------------------------------
