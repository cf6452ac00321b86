#!/usr/bin/python3
"""A change logind does not announce is found when the countdown could start. The fake logind's
AddSession sends no SessionNew (as nothing announces a text session's typing): another user's busy
session added after the program has listed the sessions, with nothing signalled since, still holds
power-off off, because the last minute asks logind afresh."""
import time
import unittest

import norvaly_e2e as e2e
from test_hold_off import CONFIG, HOLD_S
from test_other_sessions import fake_logind_with_our_session


class UnannouncedSession(unittest.TestCase):
    def test_a_session_nobody_announced_holds_from_the_last_minute_on(self):
        import dbus
        with e2e.Session() as session:
            _, logind = fake_logind_with_our_session(session)

            path = session.install(config=CONFIG)
            program = session.launch(path, XDG_SESSION_ID="c1")
            self.assertTrue(session.wait_for_window("TMainForm"), session.log_of(path))
            session.assert_private_system_bus(program.pid)
            listed = lambda: [c for c in session.login1_calls() if c[1] == "ListSessions"]
            self.assertTrue(e2e.wait_until(listed, 10), "the program listed the sessions")
            asked = len(listed())

            # bob logs in; nothing is signalled. The period ends a minute after the last input.
            added = time.time()
            logind.AddSession("3", "seat0", dbus.UInt32(1001), "bob", False)
            self.assertTrue(e2e.wait_until(lambda: len(listed()) > asked, 70), "asked again by the last minute")
            print("sessions asked again %.2f s after bob came" % (time.time() - added))
            time.sleep(max(0.0, added + HOLD_S - time.time()))
            self.assertEqual(session.power_off_calls(), [], "held off while bob's session is in use")
            self.assertIsNone(program.poll())
            session.assert_private_system_bus(program.pid)


if __name__ == "__main__":
    e2e.main()
