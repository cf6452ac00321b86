"""The sway 1.7 scene of desktops.py."""
import json
import os
import subprocess

import desktops
from desktops import HEIGHT, WIDTH, Window
from scene_compositor import BUTTONS, CompositorScene, key_chord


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
        if desktops.VIRTUAL_INPUT:
            self.start_devices(desktops.VIRTUAL_INPUT)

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
        if desktops.VIRTUAL_INPUT:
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
        if desktops.VIRTUAL_INPUT:
            monitors = self.monitors()
            width = max(m[1] + m[3] for m in monitors)
            height = max(m[2] + m[4] for m in monitors)
            self.device("move:%d,%d,%d,%d" % (x, y, width, height))
        else:
            self.swaymsg("seat - cursor set %d %d" % (x, y))

    def click(self, button=1):
        if desktops.VIRTUAL_INPUT:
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
