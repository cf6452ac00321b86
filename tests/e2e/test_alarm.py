#!/usr/bin/python3
"""The alarm of the real program under Xvfb. ALSA's default device is a `file` PCM over the null
PCM, which writes every run's samples to a capture file of its own (out.raw, out.raw.0001, ...);
the alarms are made by tests/app/make_alarms.sh. With a two-minute period nothing sounds during
the first idle minute, the alarm sounds again and again during the last one, and an input stops
it and removes the countdown window. With a one-minute period it sounds at once, and after the
full minute the fake logind on the private system bus records PowerOff(false).

Each case waits out a real idle minute; CTest runs them as separate tests so that they overlap."""
import os
import time
import unittest

import norvaly_e2e as e2e
from alsa_capture import Capture, make_alarms

class Alarm(unittest.TestCase):
    def start(self, session, period, sound):
        sounds = make_alarms(session)
        capture = Capture(session)
        path = session.install(config="[General]\ntime=%d\n[sound]\nenablesound=1\nfilepath=%s\n"
                               % (period, os.path.join(sounds, sound)))
        program = session.start_program(self, path)
        if sound.endswith(".wav"):
            expected = e2e.wav_data(os.path.join(sounds, sound))
        else:
            with open(os.path.join(sounds, sound + ".ref.raw"), "rb") as f:
                expected = f.read()
        return path, program, capture, expected

    def last_minute_alarm(self, sound):
        with e2e.Session() as session:
            path, program, capture, expected = self.start(session, 2, sound)
            # Taken before the input, so the measured times err on the short side.
            last_input = session.user_input(100, 100)

            time.sleep(max(0.0, last_input + 58 - time.time()))
            self.assertEqual(capture.size(), 0, "silent during the first minute")
            self.assertTrue(e2e.wait_until(capture.size, last_input + 70 - time.time(), 0.1), "the alarm sounds")
            started = time.time()
            print("alarm %.2f s after the last input" % (started - last_input))
            self.assertGreater(started - last_input, 60.0)

            # Not looped, so it ends and the next tick starts it again.
            runs = e2e.wait_until(lambda: len(capture.runs_holding(expected)) >= 2 and capture.runs_holding(expected),
                                  started + 15 - time.time(), 0.2)
            self.assertTrue(runs, "two whole runs of the alarm: %s" % capture.files())
            print("%d runs holding the alarm %.2f s after it began" % (len(runs), time.time() - started))
            self.assertEqual(len(session.countdown_windows()), 1)

            # The user is back: the capture stops growing and the countdown window goes.
            back = time.monotonic()
            session.xdotool("mousemove", "300", "300")
            last_growth = capture.wait_still()
            self.assertIsNotNone(last_growth, "the alarm stopped")
            print("the capture last grew %.2f s after the input" % (last_growth - back))
            self.assertFalse(session.countdown_windows(), "the input removed the countdown window")
            files, size = len(capture.files()), capture.size()
            time.sleep(1.5)
            self.assertEqual((len(capture.files()), capture.size()), (files, size), "nothing more plays")
            self.assertEqual(session.power_off_calls(), [])
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_wav(self):
        self.last_minute_alarm("alarm.wav")

    def test_mp3(self):
        self.last_minute_alarm("alarm.mp3")

    def test_power_off(self):
        with e2e.Session() as session:
            path, program, capture, expected = self.start(session, 1, "alarm.wav")
            last_input = session.user_input(100, 100)

            # Every tick with any idle time is the last minute: the alarm sounds at once.
            self.assertTrue(e2e.wait_until(lambda: capture.runs_holding(expected), 10, 0.2), "the alarm sounds")
            print("first whole alarm %.2f s after the last input" % (time.time() - last_input))

            session.expect_power_off_after_a_minute(self, last_input)

            # The alarm went on all through the minute.
            runs = capture.runs_holding(expected)
            print("%d whole runs of the alarm by then" % len(runs))
            self.assertGreaterEqual(len(runs), 15)
            self.assertIsNone(program.poll(), session.log_of(path))
            session.assert_private_system_bus(program.pid)


if __name__ == "__main__":
    e2e.main()
