#!/usr/bin/python3
"""The settings window on real screens under a window manager (openbox): a monitor taken away while
the window is hidden (Alt+S brings it back wholly on the monitor that is left), a small screen with a
high resolution and a large font (the window, title bar and buttons, fits), and the keyboard (Enter,
Escape and the Tab order, typed with xdotool), and the tray icon in a slot of another shape.
Screenshots go to --shots DIR."""
import os
import subprocess
import unittest

import norvaly_e2e as e2e
import screenshots

SHOTS = None


class SettingsScreens(unittest.TestCase):
    def shoot(self, session, name, size):
        if not SHOTS:
            return
        result = session.screenshot(SHOTS, name + ".png", size)
        self.assertEqual(result.returncode, 0, result.stderr)

    def frame(self, session, window):
        """(left, top, right, bottom) of the window with the frame openbox gives it, once it has one."""
        self.assertTrue(e2e.wait_until(
            lambda: "=" in session.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout, 10), "framed")
        x, y, width, height = screenshots.frame_geometry(session, window)
        return x, y, x + width, y + height

    def monitors(self, session):
        return session.run(["xrandr", "--listmonitors"]).stdout

    def test_a_monitor_taken_away_while_hidden(self):
        with e2e.Session(screen="2048x768x24", window_manager=True) as session:
            # Two monitors side by side; the left one has the output and is the primary.
            for name, where, output in (("LEFT", "+0+0", "screen"), ("RIGHT", "+1024+0", "none")):
                result = session.run(["xrandr", "--setmonitor", name, "1024/270x768/200" + where, output])
                self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("RIGHT", self.monitors(session))
            path = session.install(config="[General]\ntime=30\n")
            program, window = session.start_shown(self, path)
            # The user puts it on the right monitor, closes it, and unplugs that monitor.
            session.xdotool("windowmove", "--sync", str(window), "1400", "300")
            self.assertTrue(e2e.wait_until(lambda: self.frame(session, window)[0] >= 1024, 10), "on the right")
            session.hide(self, window)
            self.assertEqual(session.run(["xrandr", "--delmonitor", "RIGHT"]).returncode, 0)
            self.assertNotIn("RIGHT", self.monitors(session))
            session.xdotool("key", "alt+s")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "Alt+S showed it")

            def on_the_left():
                left, top, right, bottom = self.frame(session, window)
                return left >= 0 and top >= 0 and right <= 1024 and bottom <= 768
            self.assertTrue(e2e.wait_until(on_the_left, 10),
                            "wholly on the monitor that is left: %s" % (self.frame(session, window),))
            self.shoot(session, "x11-settings-monitor-gone", "2048x768")
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_a_small_screen_with_a_high_resolution_and_a_large_font(self):
        with e2e.Session(screen="1366x768x24", window_manager=True) as session:
            # 144 dpi (scale 1.5) and a desktop font of 14 points, as a KDE desktop keeps them.
            result = subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 144\n", text=True, env=session.env())
            self.assertEqual(result.returncode, 0)
            config = os.path.join(session.home, ".config")
            os.makedirs(config)
            with open(os.path.join(config, "kdeglobals"), "w") as f:
                f.write("[General]\nfont=DejaVu Sans,14,-1,5,50,0,0,0,0,0\n")
            path = session.install(config="[General]\ntime=30\n")
            program = session.launch(path, XDG_CURRENT_DESKTOP="KDE", KDE_SESSION_VERSION="5")
            windows = session.wait_for_window("TMainForm")
            self.assertEqual(len(windows), 1, session.log_of(path))
            session.assert_private_system_bus(program.pid)
            window = windows[0]
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))
            left, top, right, bottom = self.frame(session, window)
            self.assertGreater(session.geometry(window)[2], 1000, "the large font is in use")
            self.assertTrue(left >= 0 and top >= 0 and right <= 1366 and bottom <= 768,
                            "the window with its title bar fits: %s" % ((left, top, right, bottom),))
            self.shoot(session, "x11-settings-small-screen", "1366x768")
            # Its buttons are there: Escape (Cancel) hides it.
            session.xdotool("key", "Escape")
            self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 10), "Escape hid it")
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_the_tray_icon_keeps_its_aspect_at_scale_2(self):
        with e2e.Session(window_manager=True) as session:
            # trayer gives each icon a slot 22 pixels high; at scale 2 Qt's slot is then 44 x 22.
            session.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                     "--width", "100", "--height", "24"])
            path = session.install(config="[General]\ntime=30\n")
            program = session.launch(path, QT_SCALE_FACTOR="2")
            # The settings window first: until it is shown it may still bear the class the icon has.
            windows = session.wait_for_window("TMainForm")
            self.assertEqual(len(windows), 1, session.log_of(path))
            session.assert_private_system_bus(program.pid)

            def slot():
                """The icon's (window, width, height) once docked in a slot wider than high."""
                for icon in session.shown_windows_of_class("Norvaly"):
                    if icon not in windows:
                        _, _, width, height = session.geometry(icon)
                        if width > height:
                            return icon, width, height
                return None
            docked = e2e.wait_until(slot, 10)
            self.assertTrue(docked, "the icon docked in a slot wider than high")
            icon, width, height = docked

            def drawn():
                """The bounding box of what differs from the slot's corner, once painted."""
                pixels = session.pixels(icon)
                if not pixels or len(pixels) != 3 * width * height:
                    return None
                at = lambda px, py: pixels[3 * (py * width + px):3 * (py * width + px) + 3]
                corner = at(0, 0)
                xs, ys = [], []
                for py in range(height):
                    for px in range(width):
                        if at(px, py) != corner:
                            xs.append(px)
                            ys.append(py)
                return (min(xs), min(ys), max(xs), max(ys)) if xs else None
            box = e2e.wait_until(drawn, 10)
            self.assertTrue(box, "the icon was painted")
            left, top, right, bottom = box
            self.assertLessEqual(abs((right - left) - (bottom - top)), 2,
                                 "round, not stretched to its %dx%d slot: %s" % (width, height, box))
            self.assertIsNone(program.poll(), session.log_of(path))

    def start_with_the_keyboard(self, session, config):
        """Starts the program and waits until its window has the keyboard: active, with the X focus, so
        that Qt has seen the focus come (and put it on the tabs, the first control) before any key
        typed next. Returns (path, program, window, config reader)."""
        path = session.install(config=config)
        ini = os.path.join(os.path.dirname(path), "config.ini")
        program, window = session.start_shown(self, path)

        def active():
            return (session.xdotool("getactivewindow").stdout.strip() == str(window) and
                    session.xdotool("getwindowfocus", "-f").stdout.strip() == str(window))
        self.assertTrue(e2e.wait_until(active, 10), "the window has the keyboard")
        return path, program, window, lambda: open(ini).read()

    def test_enter_and_escape_from_the_tabs(self):
        with e2e.Session(window_manager=True) as session:
            path, program, window, config = self.start_with_the_keyboard(session, "[General]\ntime=30\nshowhint=1\n")
            # Tab to the period list, Tab to the countdown box, Space unchecks it, and Enter on a check
            # box presses OK, which saves.
            session.xdotool("key", "--delay", "100", "Tab", "Tab", "space", "Return")
            self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 10), "Enter pressed OK")
            self.assertIn("showhint=0\n", config())
            saved = config()
            # Escape does what Cancel does: hidden, nothing saved.
            session.xdotool("key", "alt+s")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "Alt+S showed it")
            session.xdotool("key", "Escape")
            self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 10), "Escape hid it")
            self.assertEqual(config(), saved)
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_tab_on_to_cancel_and_enter(self):
        with e2e.Session(window_manager=True) as session:
            original = "[General]\ntime=30\nshowhint=1\n"
            path, program, window, config = self.start_with_the_keyboard(session, original)
            # From the tabs: the period list, the countdown box (unchecked with Space), the tray icon
            # box, OK, Cancel; Enter presses the focused Cancel, so nothing is saved.
            session.xdotool("key", "--delay", "100", "Tab", "Tab", "space", "Tab", "Tab", "Tab", "Return")
            self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 10), "Enter pressed Cancel")
            self.assertEqual(config(), original)
            self.assertIsNone(program.poll(), session.log_of(path))

if __name__ == "__main__":
    SHOTS = e2e.take_arg("--shots")
    e2e.main()
