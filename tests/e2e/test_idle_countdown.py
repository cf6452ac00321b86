#!/usr/bin/python3
"""The idle watch of the real program under Xvfb, against the fake logind on the private system
bus: an input part-way through the period pushes power-off back, and the countdown window comes
once the last minute begins and goes with the next input. --shots DIR keeps a screenshot of the
countdown window."""
import time
import unittest

import norvaly_e2e as e2e

SHOTS = None


class IdleCountdown(unittest.TestCase):
    def start(self, session, config):
        path = session.install(config=config)
        return path, session.start_program(self, path)

    def test_input_part_way_pushes_power_off_back(self):
        with e2e.Session() as session:
            path, program = self.start(session, "[General]\ntime=1\n")
            first_input = session.user_input(100, 100)
            time.sleep(max(0.0, first_input + 30 - time.time()))
            # The time is taken before the input, so the measured wait errs on the short side.
            last_input = session.user_input(200, 200)

            # 66 s after the first input: the input at 30 s started the minute again.
            session.expect_power_off_after_a_minute(self, last_input, quiet_until=first_input + 66)

            time.sleep(1.0)
            self.assertEqual(len(session.power_off_calls()), 1, "accepted: not asked again at once")
            self.assertIsNone(program.poll())
            session.assert_private_system_bus(program.pid)

    def test_countdown_window_comes_in_the_last_minute_and_goes_with_input(self):
        with e2e.Session() as session:
            path, program = self.start(session, "[General]\ntime=2\n")
            last_input = session.user_input(100, 100)

            time.sleep(max(0.0, last_input + 55 - time.time()))
            self.assertEqual(session.countdown_windows(), [], "nothing before the last minute")
            windows = e2e.wait_until(session.countdown_windows, last_input + 75 - time.time(), 0.2)
            appeared = time.time()
            self.assertEqual(len(windows), 1, "one countdown window")
            print("countdown window %.2f s after the last input" % (appeared - last_input))
            self.assertGreater(appeared - last_input, 60.0)
            time.sleep(1.5)
            if SHOTS:
                shot = session.screenshot(SHOTS, "x11-countdown.png")
                self.assertEqual(shot.returncode, 0, shot.stderr)

            session.xdotool("mousemove", "300", "300")
            self.assertTrue(e2e.wait_until(lambda: not session.countdown_windows(), 3),
                            "the input removed the countdown window")
            self.assertEqual(session.power_off_calls(), [])
            self.assertIsNone(program.poll())


if __name__ == "__main__":
    SHOTS = e2e.take_arg("--shots")
    e2e.main()
