"""What an end-to-end test does on the X display of its session: windows, their pixels, the
tray, and the user's input (xdotool, xwininfo, xprop and ffmpeg's x11grab). Mixed into
norvaly_e2e.Session, whose run() and env() it uses."""
import os
import subprocess
import time

import norvaly_e2e as e2e


def x11grab(display, path, size, at=None, pointer=False, output=()):
    """The ffmpeg command that grabs one frame of `size` pixels (WxH) at `at` (x, y) of `display` into
    `path` ("-" for standard output), in the `output` format options given."""
    source = display if at is None else "%s+%d,%d" % (display, at[0], at[1])
    return (["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab"] + ([] if pointer else ["-draw_mouse", "0"])
            + ["-video_size", size, "-i", source, "-frames:v", "1"] + list(output) + [path])


class X11Display:
    # ---- the display ------------------------------------------------------------------------

    def xdotool(self, *args):
        return self.run(["xdotool"] + list(args), timeout=10)

    def user_input(self, x=100, y=100):
        """The user moves the pointer. Returns the time taken just before it, so that a wait measured
        from it errs on the short side."""
        moment = time.time()
        self.xdotool("mousemove", str(x), str(y))
        return moment

    def windows_of_class(self, class_name):
        """Every window whose WM_CLASS class part is exactly `class_name`."""
        result = self.xdotool("search", "--class", "^%s$" % class_name)
        return [int(w) for w in result.stdout.split()]

    def wait_for_window(self, class_name, timeout=30):
        return e2e.wait_until(lambda: self.windows_of_class(class_name), timeout, 0.1)

    def shown_windows_of_class(self, class_name):
        return [w for w in self.windows_of_class(class_name) if self.is_mapped(w)]

    def countdown_windows(self):
        return self.shown_windows_of_class("TForm2")

    def tray_icon(self):
        """The program's docked tray icon, or None."""
        icons = self.shown_windows_of_class("Norvaly")
        return icons[0] if icons else None

    def program_windows(self, pid):
        """The mapped windows of process `pid` right under the root (menus and popups are there too)."""
        return {w for w in self.stacking_order() if self.window_pid(w) == pid and self.is_mapped(w)}

    def click_tray(self, icon, *buttons):
        x, y, w, h = self.geometry(icon)
        self.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        time.sleep(0.3)  # the icon sees the pointer come in first
        self.xdotool("click", *buttons)

    def choose_from_tray_menu(self, test, program, icon, position):
        """Opens the icon's menu and takes the entry at `position` (1 = first) by keyboard, once the
        menu is on the screen (it takes the keyboard as it is mapped)."""
        before = self.program_windows(program.pid)
        self.click_tray(icon, "3")

        # In the last minute the click is input: the countdown window goes at once and the next one
        # comes as a new window. Only a window that is not a countdown is the menu.
        def menu():
            return self.program_windows(program.pid) - before - set(self.windows_of_class("TForm2"))
        test.assertTrue(e2e.wait_until(menu, 10), "the tray menu opened")
        self.xdotool("key", *(["Down"] * position), "Return")

    def geometry(self, window):
        """(x, y, width, height) of a window's inside on the screen."""
        values = {}
        for line in self.run(["xwininfo", "-id", str(window)]).stdout.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))

    def pixels(self, window):
        """The window's inside as it is on the screen: raw RGB bytes."""
        x, y, width, height = self.geometry(window)
        result = subprocess.run(x11grab(self.display, "-", "%dx%d" % (width, height), at=(x, y),
                                        output=("-f", "rawvideo", "-pix_fmt", "rgb24")),
                                env=self.env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return result.stdout if result.returncode == 0 else None

    def screenshot(self, directory, name, size="1024x768"):
        """Saves the screen's top left `size` pixels as directory/name; the ffmpeg run."""
        os.makedirs(directory, exist_ok=True)
        return self.run(x11grab(self.display, os.path.join(directory, name), size))

    def settled_pixels(self, window, timeout=10):
        """The window's pixels once two grabs in a row agree (its painting is over), or None."""
        last = [None]

        def same():
            now = self.pixels(window)
            agreed = now is not None and now == last[0]
            last[0] = now
            return agreed
        return last[0] if e2e.wait_until(same, timeout, 0.3) else None

    def close_window(self, window):
        """Asks `window` to close as a window manager does (WM_DELETE_WINDOW); needs --close-window."""
        return self.run([e2e.CLOSE_WINDOW, str(window)])

    def hide(self, test, window, message="closing hides the window"):
        """Closes the settings window, which only hides it."""
        test.assertEqual(self.close_window(window).returncode, 0)
        test.assertTrue(e2e.wait_until(lambda: not self.is_mapped(window), 10), message)

    def click_ok(self, window):
        """Clicks the middle of the settings window's OK, placed at 175, 230 (75 x 25) in a layout
        stretched evenly with the window (427 pixels wide)."""
        x, y, width, height = self.geometry(window)
        scale = width / 427.0
        self.xdotool("mousemove", str(x + int((175 + 37) * scale)), str(y + int((230 + 12) * scale)))
        self.xdotool("click", "1")

    def stacking_order(self):
        """The root window's children, topmost first."""
        out = self.run(["xwininfo", "-root", "-children"]).stdout
        ids = []
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("0x"):
                ids.append(int(line.split()[0], 16))
        return ids

    def is_mapped(self, window):
        out = self.run(["xwininfo", "-id", str(window)]).stdout
        return "Map State: IsViewable" in out

    def window_pid(self, window):
        out = self.run(["xprop", "-id", str(window), "_NET_WM_PID"]).stdout
        return int(out.rsplit("=", 1)[1]) if "=" in out else None
