"""The KWin 5.27 scene of desktops.py."""
import json
import os
import shutil
import subprocess

import desktops
import norvaly_e2e as e2e
from desktops import HEIGHT, WIDTH, UserWindow, Window, wev_text
from scene_compositor import BUTTONS, CompositorScene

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
        if not desktops.FAKE_INPUT:
            raise RuntimeError("the kwin scene needs --fake-input (norvaly_fake_input)")
        self.start_devices(desktops.FAKE_INPUT)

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
