#!/usr/bin/python3
"""Someone at another login session of the machine holds power-off off: the fake logind has our
own session (XDG_SESSION_ID, busy, which must not count) and another user's SSH session whose
IdleHint is false. Nothing powers off well past a one-minute period, the General page shows the
line naming the session, and once that session has been idle longer than the period power-off
follows a period later. --shots DIR keeps the window with the line."""
import os
import time
import unittest

import norvaly_e2e as e2e
from test_hold_off import CONFIG, HOLD_S, differing_pixels, window_pixels

SHOTS = None
MOCK = "org.freedesktop.DBus.Mock"
SESSION = "org.freedesktop.login1.Session"


def fake_logind_with_our_session(session):
    """The fake logind's mock interface, with our own session c1 in it (busy, never counts)."""
    import dbus
    bus = dbus.bus.BusConnection(session.system_bus)
    logind = dbus.Interface(bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1"), MOCK)
    logind.AddSession("c1", "seat0", dbus.UInt32(os.getuid()), "me", True)
    return bus, logind


class OtherSessions(unittest.TestCase):
    def test_another_users_ssh_session_holds_until_it_goes_idle(self):
        import dbus
        with e2e.Session() as session:
            bus, logind = fake_logind_with_our_session(session)
            other = dbus.Interface(bus.get_object("org.freedesktop.login1",
                                                  logind.AddSession("3", "seat0", dbus.UInt32(1001), "bob", False)),
                                   MOCK)
            other.UpdateProperties(SESSION, {"TTY": "pts/2", "Service": "sshd", "Remote": True,
                                             "RemoteHost": "192.0.2.7", "IdleHint": False})

            path = session.install(config=CONFIG)
            program = session.launch(path, XDG_SESSION_ID="c1")
            windows = session.wait_for_window("TMainForm")
            self.assertTrue(windows, session.log_of(path))
            window = windows[0]
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))
            session.assert_private_system_bus(program.pid)
            # The line is there from the first answer on; compare with the page once it is gone.
            held_at = session.user_input(100, 100)
            self.assertTrue(e2e.wait_until(lambda: session.settled_pixels(window), 10), "the window painted")
            held = session.settled_pixels(window)
            if SHOTS:
                session.screenshot(SHOTS, "hold-off-session.png")

            time.sleep(max(0.0, held_at + HOLD_S - time.time()))
            self.assertEqual(session.power_off_calls(), [], "held off while bob types over SSH")
            self.assertIsNone(program.poll())

            # bob has been idle longer than the period: the line goes, and a period later power-off.
            released = time.time()
            other.UpdateProperties(SESSION, {"IdleHint": True,
                                             "IdleSinceHintMonotonic": dbus.UInt64(int((time.monotonic() - 120) * 1e6))})
            self.assertTrue(e2e.wait_until(lambda: differing_pixels(window_pixels(session, window), held) > 100, 15,
                                           0.2), "the hold-off line goes")
            print("line gone %.2f s after the session went idle" % (time.time() - released))
            session.expect_power_off_after_a_minute(self, released)
            session.assert_private_system_bus(program.pid)


if __name__ == "__main__":
    SHOTS = e2e.take_arg("--shots")
    e2e.main()
