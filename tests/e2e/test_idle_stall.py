#!/usr/bin/python3
"""The warning minute is whole even when the idle time jumps past the period: the program is
stopped (SIGSTOP) for 90 s from 50 s into a 2-minute period. When it runs again the countdown
window comes at once, and PowerOff(false) follows only after another minute."""
import os
import signal
import time
import unittest

import norvaly_e2e as e2e


class IdleStall(unittest.TestCase):
    def test_a_stopped_program_warns_a_whole_minute_before_power_off(self):
        with e2e.Session() as session:
            path = session.install(config="[General]\ntime=2\n")
            program = session.start_program(self, path)

            last_input = session.user_input(100, 100)
            time.sleep(max(0.0, last_input + 50 - time.time()))
            os.kill(program.pid, signal.SIGSTOP)
            try:
                time.sleep(max(0.0, last_input + 140 - time.time()))
                self.assertEqual(session.countdown_windows(), [])
            finally:
                # Taken before the program can run again: its warning cannot begin earlier.
                resumed = time.time()
                os.kill(program.pid, signal.SIGCONT)

            windows = e2e.wait_until(session.countdown_windows, 5, 0.1)
            self.assertTrue(windows, "the countdown window comes at once")
            print("countdown window %.2f s after the program went on" % (time.time() - resumed))
            self.assertEqual(session.power_off_calls(), [], "no request on return")

            # A whole minute of warning first.
            time.sleep(max(0.0, resumed + 58.5 - time.time()))
            self.assertEqual(session.power_off_calls(), [], "no request within the warning minute")
            calls = e2e.wait_until(session.power_off_calls, resumed + 70 - time.time(), 0.2)
            self.assertTrue(calls, "power-off was requested")
            first_stamp, args = calls[0]
            print("first PowerOff %.2f s after the program went on" % (first_stamp - resumed))
            # The fake logind stamps calls to the millisecond, rounded.
            self.assertGreaterEqual(first_stamp - resumed, 59.0 - 0.001)
            self.assertEqual(args, [False], "PowerOff(interactive = false)")
            self.assertTrue(session.countdown_windows(), "the countdown window is still up")
            self.assertIsNone(program.poll())
            session.assert_private_system_bus(program.pid)


if __name__ == "__main__":
    e2e.main()
