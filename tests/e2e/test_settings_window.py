#!/usr/bin/python3
"""The settings window on a real X display: Alt+S shows it when hidden (painted as it was), a second
start shows it when hidden and brings it to the front when covered, and the tray icon (docked in
trayer) shows it, hides itself and ends the program. A screenshot of the window is kept (--shots DIR)."""
import os
import time
import unittest

import norvaly_e2e as e2e

SHOTS = None  # --shots DIR: where the screenshots go


class SettingsWindow(unittest.TestCase):
    def start(self, session, config="[General]\ntime=30\n"):
        path = session.install(config=config)
        program, window = session.start_shown(self, path)
        return path, program, window

    def screenshot(self, session, name):
        if not SHOTS:
            return
        result = session.screenshot(SHOTS, name + ".png")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_alt_s_shows_the_hidden_window_in_the_same_place(self):
        with e2e.Session() as session:
            path, program, window = self.start(session)
            title = session.run(["xprop", "-id", str(window), "WM_NAME"]).stdout
            self.assertIn('"Norvaly "', title)
            where = session.geometry(window)
            x, y, w, h = where
            self.assertGreaterEqual((w, h), (427, 270))
            self.assertLessEqual(abs(x + w / 2 - 512), 2, "centred the first time")
            self.assertLessEqual(abs(y + h / 2 - 384), 2, "centred the first time")
            self.screenshot(session, "x11-settings-general")
            shown = e2e.wait_until(lambda: session.pixels(window), 10)
            self.assertTrue(shown)

            session.hide(self, window)
            session.xdotool("key", "s")
            session.xdotool("key", "ctrl+s")
            time.sleep(0.5)
            self.assertFalse(session.is_mapped(window), "only Alt+S is the hot key")
            session.xdotool("key", "alt+s")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "Alt+S showed the window")
            self.assertEqual(session.geometry(window), where)
            # While hidden the window holds no pixels; shown again, it is painted whole as before.
            self.assertTrue(e2e.wait_until(lambda: session.pixels(window) == shown, 10), "painted as before")

            # Also with Caps Lock on.
            session.hide(self, window)
            session.xdotool("key", "Caps_Lock")
            session.xdotool("key", "alt+s")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "Alt+S with Caps Lock")
            session.xdotool("key", "Caps_Lock")
            self.assertIsNone(program.poll())

    def test_second_start_shows_the_hidden_window_and_raises_a_covered_one(self):
        with e2e.Session() as session:
            path, program, window = self.start(session)
            session.hide(self, window)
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

    def test_tray_icon_shows_the_window_hides_itself_and_exits(self):
        with e2e.Session() as session:
            session.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                     "--width", "100", "--height", "24"])
            path, program, window = self.start(session)
            icon = e2e.wait_until(session.tray_icon, 10)
            self.assertTrue(icon, "the icon docked in the tray")

            session.hide(self, window)
            session.click_tray(icon, "--repeat", "2", "--delay", "80", "1")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "a double click showed it")

            session.choose_from_tray_menu(self, program, icon, 3)  # Hide
            self.assertTrue(e2e.wait_until(lambda: session.tray_icon() is None, 10), "Hide removed the icon")
            self.assertIsNone(program.poll())
            self.assertEqual(open(os.path.join(os.path.dirname(path), "config.ini")).read(), "[General]\ntime=30\n",
                             "Hide saves nothing")
            session.stop(program)

            # A new start shows the icon again; Exit ends the program.
            program = session.launch(path, "again")
            icon = e2e.wait_until(session.tray_icon, 10)
            self.assertTrue(icon)
            window = session.wait_for_window("TMainForm")[0]
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))
            session.choose_from_tray_menu(self, program, icon, 4)  # Exit
            self.assertTrue(e2e.wait_until(lambda: program.poll() is not None, 10),
                            "Exit ended the program\n" + session.log_of(path, "again"))
            self.assertEqual(program.returncode, 0, session.log_of(path, "again"))


if __name__ == "__main__":
    SHOTS = e2e.take_arg("--shots")
    e2e.main()
