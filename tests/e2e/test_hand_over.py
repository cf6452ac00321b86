#!/usr/bin/python3
"""A second start while the running instance's settings window is hidden shows that window
again: the second process wakes the first with the hand-over message and ends."""
import sys
import time
import unittest

import norvaly_e2e as e2e

CLOSE_WINDOW = None  # --close-window PATH: the helper that sends WM_DELETE_WINDOW


class HandOver(unittest.TestCase):
    def test_second_start_shows_the_hidden_window(self):
        with e2e.Session() as session:
            path = session.install()
            first = session.launch(path, "first")
            windows = session.wait_for_window("TMainForm")
            self.assertEqual(len(windows), 1, session.log_of(path, "first"))
            window = windows[0]
            session.assert_private_system_bus(first.pid)
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))

            # The user closes the settings window: it only hides.
            self.assertEqual(session.run([CLOSE_WINDOW, str(window)]).returncode, 0)
            self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 10), "closing hid the window")
            self.assertIsNone(first.poll(), "closing the window does not end the program")

            started = time.monotonic()
            second = session.run([path], timeout=10)
            print("second start: exit %d after %.3f s" % (second.returncode, time.monotonic() - started))
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10),
                            "the hidden window was shown by the second start")
            self.assertEqual(session.windows_of_class("TMainForm"), [window], "still one settings window")
            self.assertIsNone(first.poll())

            # Shown, a further start changes nothing and still ends at once.
            third = session.run([path], timeout=10)
            self.assertEqual(third.returncode, 0, third.stderr)
            self.assertTrue(session.is_mapped(window))
            self.assertEqual(session.windows_of_class("TMainForm"), [window])


if __name__ == "__main__":
    if "--close-window" in sys.argv:
        at = sys.argv.index("--close-window")
        CLOSE_WINDOW = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    e2e.main()
