#!/usr/bin/python3
"""With a one-minute period the program asks logind to power off once the session has been idle
for more than 60 s; logind accepts, so it leaves the machine time to go down. Everything goes to the fake logind on the
private system bus."""
import time
import unittest

import norvaly_e2e as e2e


class PowerOff(unittest.TestCase):
    def test_one_minute_period_requests_power_off_only_after_sixty_seconds(self):
        with e2e.Session() as session:
            path = session.install(config="[General]\ntime=1\n")
            program = session.start_program(self, path)

            # The idle minute starts with this input; taking the time before it keeps the
            # measured wait on the short side.
            last_input = session.user_input(100, 100)

            session.expect_power_off_after_a_minute(self, last_input)

            # Accepted: not asked again at once.
            time.sleep(2.0)
            calls = session.power_off_calls()
            self.assertEqual(len(calls), 1, "one request, then time to go down")
            self.assertIsNone(program.poll(), "the program keeps running until the system ends it")
            session.assert_private_system_bus(program.pid)

            # The user comes back: the requests stop.
            session.xdotool("mousemove", "300", "300")
            time.sleep(0.5)
            settled = len(session.power_off_calls())
            time.sleep(1.0)
            self.assertEqual(len(session.power_off_calls()), settled)


if __name__ == "__main__":
    e2e.main()
