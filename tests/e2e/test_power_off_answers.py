#!/usr/bin/python3
"""What the real program does with logind's answer to PowerOff, on the private bus with the fake
logind. Refused (InteractiveAuthorizationRequired, what logind answers when another user is
logged in): one request, then at most one a minute; the alarm stops, the countdown says why,
stderr has one line, and the user's return clears it all. Accepted while nothing goes down: no
second request for 30 s. One ctest test per case: each waits out an idle minute."""
import os
import time
import unittest

import norvaly_e2e as e2e
from alsa_capture import Capture, make_alarms

ACCESS_DENIED = ("raise dbus.exceptions.DBusException('Interactive authentication required.', "
                 "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')")
REFUSAL_LINE = ("norvaly: power-off was refused: another user is logged in "
                "(org.freedesktop.DBus.Error.InteractiveAuthorizationRequired: Interactive authentication required.)")
SHOTS = None


def red_pixels(pixels):
    """How many pixels of an rgb24 grab are the countdown number's red."""
    return sum(1 for i in range(0, len(pixels) - 2, 3)
               if pixels[i] > 200 and pixels[i + 1] < 60 and pixels[i + 2] < 60)


class PowerOffAnswers(unittest.TestCase):
    def start(self, session):
        sounds = make_alarms(session)
        capture = Capture(session)
        path = session.install(config="[General]\ntime=1\n[sound]\nenablesound=1\nfilepath=%s\n"
                               % os.path.join(sounds, "alarm.wav"))
        program = session.start_program(self, path)
        return path, program, capture

    def counting(self, session):
        """A countdown window that shows its red number."""
        return [w for w in session.countdown_windows() if red_pixels(session.pixels(w) or b"") > 20]

    def mock(self, session):
        import dbus
        return dbus.Interface(session._system_bus_connection().get_object(
            "org.freedesktop.login1", "/org/freedesktop/login1"), "org.freedesktop.DBus.Mock")

    def test_refused(self):
        with e2e.Session() as session:
            path, program, capture = self.start(session)
            self.mock(session).AddMethod("org.freedesktop.login1.Manager", "PowerOff", "b", "", ACCESS_DENIED)
            last_input = session.user_input(100, 100)
            windows = e2e.wait_until(session.countdown_windows, 10)
            self.assertTrue(windows, "the countdown window came")
            window = windows[0]
            self.assertTrue(e2e.wait_until(lambda: red_pixels(session.pixels(window) or b"") > 20, 10),
                            "the countdown shows its red number")
            self.assertTrue(e2e.wait_until(capture.size, 10, 0.1), "the alarm sounds")

            calls = session.expect_power_off_after_a_minute(self, last_input)
            first = calls[0][0]
            # The refusal is taken: the alarm stops and the countdown says why instead of counting.
            self.assertIsNotNone(capture.wait_still(settle=1.0, timeout=10), "the alarm stopped")
            self.assertTrue(e2e.wait_until(lambda: red_pixels(session.pixels(window) or b"") == 0, 10),
                            "the number gave way to the refusal")
            if SHOTS:
                session.screenshot(SHOTS, "refused.png")
            self.assertEqual(session.countdown_windows(), [window], "the countdown stays up")
            size = capture.size()

            # Away for more than another minute: one retry, no more.
            time.sleep(max(0.0, first + 75 - time.time()))
            calls = session.power_off_calls()
            stamps = [stamp - last_input for stamp, args in calls]
            print("PowerOff at %s s after the last input" % ", ".join("%.2f" % s for s in stamps))
            self.assertEqual(len(calls), 2, "asked again once a minute")
            self.assertGreaterEqual(calls[1][0] - first, 59.5)
            self.assertEqual(capture.size(), size, "the alarm stays off")
            log = session.log_of(path)
            self.assertEqual(log.count("power-off was refused"), 1, log)
            self.assertIn(REFUSAL_LINE, log)

            # The user is back: the refusal goes and the countdown shows its number again (with a
            # one-minute period every idle moment is the last minute), nothing more is asked.
            session.xdotool("mousemove", "300", "300")
            self.assertTrue(e2e.wait_until(lambda: self.counting(session), 10), "the countdown counts again")
            time.sleep(2.0)
            self.assertEqual(len(session.power_off_calls()), 2)
            self.assertIsNone(program.poll(), log)
            session.assert_private_system_bus(program.pid)

    def test_accepted_but_nothing_goes_down(self):
        with e2e.Session() as session:
            path, program, capture = self.start(session)
            last_input = session.user_input(100, 100)
            calls = session.expect_power_off_after_a_minute(self, last_input)
            first = calls[0][0]
            time.sleep(max(0.0, first + 33 - time.time()))
            calls = session.power_off_calls()
            print("PowerOff at %s s after the last input" % ", ".join("%.2f" % (s - last_input) for s, _ in calls))
            self.assertEqual(len(calls), 2, "asked again after 30 s, not before")
            self.assertGreaterEqual(calls[1][0] - first, 29.5)
            self.assertNotIn("refused", session.log_of(path))
            windows = session.countdown_windows()
            self.assertEqual(len(windows), 1, "the countdown stays while the machine may go down")
            window = windows[0]

            session.xdotool("mousemove", "300", "300")
            time.sleep(2.0)
            self.assertEqual(len(session.power_off_calls()), 2)
            self.assertIsNone(program.poll())
            session.assert_private_system_bus(program.pid)


if __name__ == "__main__":
    SHOTS = e2e.take_arg("--shots")
    e2e.main()
