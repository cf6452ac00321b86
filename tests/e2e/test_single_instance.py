#!/usr/bin/python3
"""One running Norvaly per session: a second start hands over to the first and ends."""
import os
import subprocess
import time
import unittest

import norvaly_e2e as e2e

SECOND_START_LIMIT = 10  # seconds; a hand-over takes well under one


class SingleInstance(unittest.TestCase):
    def setUp(self):
        self.session = e2e.Session()
        self.session.__enter__()
        self.addCleanup(self.session.close)
        self.path = self.session.install()
        self.first = self.session.launch(self.path, "first")
        windows = self.session.wait_for_window("TMainForm")
        self.assertEqual(len(windows), 1, "the running instance shows one settings window")
        self.window = windows[0]
        self.assertEqual(self.session.window_pid(self.window), self.first.pid)
        self.session.assert_private_system_bus(self.first.pid)

    def second_start(self, path):
        started = time.monotonic()
        result = self.session.run([path], timeout=SECOND_START_LIMIT)
        elapsed = time.monotonic() - started
        print("second start of %s: exit %d after %.3f s" % (os.path.basename(os.path.dirname(path)),
                                                             result.returncode, elapsed))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, "", "a hand-over is silent")
        self.assertIsNone(self.first.poll(), "the running instance keeps running")
        self.assertEqual(self.session.windows_of_class("TMainForm"), [self.window])
        return elapsed

    def cover_with_another_window(self):
        cover = self.session.spawn("xmessage", ["xmessage", "-geometry", "600x400+0+0", "cover"])
        windows = e2e.wait_until(lambda: self.session.windows_of_class("Xmessage"), 10)
        self.assertTrue(windows)
        order = self.session.stacking_order()
        self.assertLess(order.index(windows[0]), order.index(self.window))
        return cover, windows[0]

    def test_second_start_hands_over_and_exits(self):
        self.second_start(self.path)
        # It never became an instance: a third start still finds the first.
        self.second_start(self.path)
        self.assertTrue(self.session.is_mapped(self.window))

    def test_second_start_brings_the_running_window_forward(self):
        _, cover = self.cover_with_another_window()
        self.second_start(self.path)
        order = e2e.wait_until(lambda: (lambda o: o if o.index(self.window) < o.index(cover) else None)(
            self.session.stacking_order()), 5)
        self.assertTrue(order, "the settings window was raised above the other window")

    def test_copy_at_another_path_is_another_program(self):
        copy = self.session.install(subdir="copy")
        _, cover = self.cover_with_another_window()
        self.second_start(copy)
        order = self.session.stacking_order()
        self.assertGreater(order.index(self.window), order.index(cover), "nothing was raised")

    def test_hidden_window_is_found_too(self):
        # Hidden behind the running instance's back; what it does with the wake-up message is
        # its own affair, but the hand-over must still end cleanly with one instance.
        self.session.xdotool("windowunmap", "--sync", str(self.window))
        self.assertFalse(self.session.is_mapped(self.window))
        self.second_start(self.path)


class Arguments(unittest.TestCase):
    def test_arguments_are_ignored(self):
        # Not even the window toolkit's own options count: they could put the window on another
        # display than the one the single-instance lock is taken for, or off the screen.
        with e2e.Session() as session:
            path = session.install()
            session.spawn("norvaly", [path, "-platform", "offscreen", "-qwindowtitle", "Other"],
                          cwd=os.path.dirname(path), log=os.path.join(os.path.dirname(path), "norvaly.log"))
            windows = session.wait_for_window("TMainForm")
            self.assertEqual(len(windows), 1, session.log_of(path))
            title = session.run(["xprop", "-id", str(windows[0]), "WM_NAME"]).stdout
            self.assertIn('"Norvaly "', title)


class NoDisplay(unittest.TestCase):
    def test_without_a_display_it_says_so_and_fails(self):
        with e2e.Session(login1=False) as session:
            path = session.install()
            for display, words in ((None, "DISPLAY is not set"), ("", "DISPLAY is not set"),
                                   (":4095", "cannot open the X display")):
                result = subprocess.run([path], env=session.env(DISPLAY=display), capture_output=True, text=True,
                                        timeout=30)
                self.assertNotEqual(result.returncode, 0)
                self.assertNotEqual(result.returncode, 134, "no abort")
                lines = result.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(words, lines[0])


if __name__ == "__main__":
    e2e.main()
