#!/usr/bin/python3
"""A second start while the running instance's settings window is hidden shows that window
again: the second process wakes the first with the hand-over message and ends."""
import time
import unittest

import norvaly_e2e as e2e

class HandOver(unittest.TestCase):
    def test_second_start_shows_the_hidden_window(self):
        with e2e.Session() as session:
            path = session.install()
            first, window = session.start_shown(self, path, "first")

            # The user closes the settings window: it only hides.
            session.hide(self, window, "closing hid the window")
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
    e2e.main()
