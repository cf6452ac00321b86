"""What the headless Wayland compositor scenes of desktops.py share: the namespace and the user
they run as, XWayland, and the evdev names of keys."""
import os
import shutil

import desktops
import norvaly_e2e as e2e
from desktops import NOBODY, READY_TIMEOUT, Scene, UserWindow, xev_text

# Run as root: gives the command a mount namespace with a private /tmp/.X11-unix (so XWayland
# takes :0 whatever the machine's other displays hold) and a network namespace (for XWayland's
# abstract sockets), then becomes the user.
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
                                                 NAMESPACE % desktops.IP, "sh"] + self.as_user(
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


# evdev key codes (linux/input-event-codes.h) of the X keysym names `key` takes.
EVDEV_KEYS = dict(
    [(c, 16 + i) for i, c in enumerate("qwertyuiop")] + [(c, 30 + i) for i, c in enumerate("asdfghjkl")] +
    [(c, 44 + i) for i, c in enumerate("zxcvbnm")] + [(str((i + 1) % 10), 2 + i) for i in range(10)] +
    [("Escape", 1), ("BackSpace", 14), ("Tab", 15), ("Return", 28), ("space", 57), ("Up", 103), ("Left", 105),
     ("Right", 106), ("Down", 108), ("Shift_L", 42), ("Control_L", 29), ("Alt_L", 56), ("Super_L", 125),
     ("shift", 42), ("ctrl", 29), ("alt", 56), ("super", 125), ("logo", 125)])
BUTTONS = {1: 272, 2: 274, 3: 273}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT


def evdev_chord(name):
    mods, key = key_chord(name)
    codes = [EVDEV_KEYS[m] for m in mods]
    return codes, EVDEV_KEYS[key]
