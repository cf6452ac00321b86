#!/usr/bin/python3
"""The settings window on a real X display: Alt+S shows it when hidden, a second start shows it
when hidden and brings it to the front when covered, and the tray icon (docked in trayer) shows
it, hides itself and ends the program. A screenshot of the window is kept (--shots DIR)."""
import os
import sys
import time
import unittest

import norvaly_e2e as e2e

CLOSE_WINDOW = None  # --close-window PATH: sends WM_DELETE_WINDOW as a window manager would
SHOTS = None  # --shots DIR: where the screenshots go


def take_arg(name):
    if name in sys.argv:
        at = sys.argv.index(name)
        value = sys.argv[at + 1]
        del sys.argv[at:at + 2]
        return value
    return None


class SettingsWindow(unittest.TestCase):
    def start(self, session, config="[General]\ntime=30\n"):
        path = session.install(config=config)
        program = session.launch(path)
        windows = session.wait_for_window("TMainForm")
        self.assertEqual(len(windows), 1, session.log_of(path))
        session.assert_private_system_bus(program.pid)
        window = windows[0]
        self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))
        return path, program, window

    def hide(self, session, window):
        self.assertEqual(session.run([CLOSE_WINDOW, str(window)]).returncode, 0)
        self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 10), "closing hides the window")

    def geometry(self, session, window):
        out = session.run(["xwininfo", "-id", str(window)]).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))

    def screenshot(self, session, name):
        if not SHOTS:
            return
        os.makedirs(SHOTS, exist_ok=True)
        result = session.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1024x768",
                              "-i", session.display, "-frames:v", "1", os.path.join(SHOTS, name + ".png")])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_alt_s_shows_the_hidden_window_in_the_same_place(self):
        with e2e.Session() as session:
            path, program, window = self.start(session)
            title = session.run(["xprop", "-id", str(window), "WM_NAME"]).stdout
            self.assertIn('"Norvaly "', title)
            where = self.geometry(session, window)
            x, y, w, h = where
            self.assertGreaterEqual((w, h), (427, 270))
            self.assertLessEqual(abs(x + w / 2 - 512), 2, "centred the first time")
            self.assertLessEqual(abs(y + h / 2 - 384), 2, "centred the first time")
            self.screenshot(session, "x11-settings-general")

            self.hide(session, window)
            session.xdotool("key", "s")
            session.xdotool("key", "ctrl+s")
            time.sleep(0.5)
            self.assertFalse(session.is_mapped(window), "only Alt+S is the hot key")
            session.xdotool("key", "alt+s")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "Alt+S showed the window")
            self.assertEqual(self.geometry(session, window), where)

            # Also with Caps Lock on.
            self.hide(session, window)
            session.xdotool("key", "Caps_Lock")
            session.xdotool("key", "alt+s")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "Alt+S with Caps Lock")
            session.xdotool("key", "Caps_Lock")
            self.assertIsNone(program.poll())

    def test_second_start_shows_the_hidden_window_and_raises_a_covered_one(self):
        with e2e.Session() as session:
            path, program, window = self.start(session)
            self.hide(session, window)
            self.assertEqual(session.run([path], timeout=10).returncode, 0)
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "the hand-over showed it")

            # Another program's window comes on top; a further start brings ours forward.
            cover = session.spawn("xmessage", ["xmessage", "-geometry", "900x700+0+0", "cover"])
            self.assertTrue(e2e.wait_until(lambda: session.stacking_order()[0] != window, 10))
            self.assertEqual(session.run([path], timeout=10).returncode, 0)
            # No window manager here: the settings window itself is a child of the root.
            self.assertTrue(e2e.wait_until(lambda: session.stacking_order()[0] == window, 10),
                            "the second start raised the visible window")
            self.assertEqual(session.windows_of_class("TMainForm"), [window])
            session.stop(cover)
            self.assertIsNone(program.poll())

    def tray_icon(self, session):
        """The docked icon's window, or None."""
        icons = [w for w in session.windows_of_class("Norvaly") if session.is_mapped(w)]
        return icons[0] if icons else None

    def click_tray(self, session, icon, *buttons):
        x, y, w, h = self.geometry(session, icon)
        session.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        time.sleep(0.3)  # the icon sees the pointer come in first
        session.xdotool("click", *buttons)

    def choose_from_tray_menu(self, session, icon, position):
        """Opens the icon's menu and takes the entry at `position` (1 = first) by keyboard."""
        self.click_tray(session, icon, "3")
        time.sleep(0.5)
        session.xdotool("key", *(["Down"] * position), "Return")

    def test_tray_icon_shows_the_window_hides_itself_and_exits(self):
        with e2e.Session() as session:
            session.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                     "--width", "100", "--height", "24"])
            path, program, window = self.start(session)
            icon = e2e.wait_until(lambda: self.tray_icon(session), 10)
            self.assertTrue(icon, "the icon docked in the tray")

            self.hide(session, window)
            self.click_tray(session, icon, "--repeat", "2", "--delay", "80", "1")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "a double click showed it")

            self.choose_from_tray_menu(session, icon, 3)  # Hide
            self.assertTrue(e2e.wait_until(lambda: self.tray_icon(session) is None, 10), "Hide removed the icon")
            self.assertIsNone(program.poll())
            self.assertEqual(open(os.path.join(os.path.dirname(path), "config.ini")).read(), "[General]\ntime=30\n",
                             "Hide saves nothing")
            session.stop(program)

            # A new start shows the icon again; Exit ends the program.
            program = session.launch(path, "again")
            icon = e2e.wait_until(lambda: self.tray_icon(session), 10)
            self.assertTrue(icon)
            window = session.wait_for_window("TMainForm")[0]
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))
            time.sleep(1.0)  # the window's own showing settles before the menu opens over it
            self.choose_from_tray_menu(session, icon, 4)  # Exit
            self.assertTrue(e2e.wait_until(lambda: program.poll() is not None, 10), "Exit ended the program")
            self.assertEqual(program.returncode, 0, session.log_of(path, "again"))


if __name__ == "__main__":
    CLOSE_WINDOW = take_arg("--close-window")
    SHOTS = take_arg("--shots")
    e2e.main()
