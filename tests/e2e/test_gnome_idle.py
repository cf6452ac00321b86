#!/usr/bin/python3
"""GNOME on Wayland: the program takes its idle time from Mutter's IdleMonitor on the session
bus, not from the X screen saver of XWayland. A fake Mutter (python-dbusmock) on the private
session bus says how long the user has been idle; the program must ask logind to power off only
once that is more than the period and the warning has lasted a minute, and stop asking when
Mutter says otherwise; without Mutter the idle time reads 0."""
import os
import time
import unittest

import norvaly_e2e as e2e

MUTTER = "org.gnome.Mutter.IdleMonitor"
MUTTER_PATH = "/org/gnome/Mutter/IdleMonitor/Core"
PERIOD_MS = 30 * 60 * 1000  # the default period: no config.ini


class FakeMutter:
    def __init__(self, session):
        import dbus
        self.session = session
        env = session.env()
        self.proc = session.spawn("fake mutter", [e2e.PYTHON, "-m", "dbusmock", "--session", MUTTER, MUTTER_PATH,
                                                  MUTTER], env=env, log=os.path.join(session.root, "mutter.log"))
        self.bus = dbus.bus.BusConnection(session.session_bus)
        if not e2e.wait_until(lambda: self.bus.name_has_owner(MUTTER), 20):
            raise RuntimeError("the fake Mutter did not come up")
        self.mock = dbus.Interface(self.bus.get_object(MUTTER, MUTTER_PATH), "org.freedesktop.DBus.Mock")

    def report_idle(self, ms):
        self.mock.AddMethod("", "GetIdletime", "", "t", "ret = %d" % ms)

    def idle_queries(self):
        return sum(1 for _, method, _ in self.mock.GetCalls() if method == "GetIdletime")


class GnomeWayland(unittest.TestCase):
    def test_power_off_follows_what_mutter_reports(self):
        with e2e.Session() as session:
            mutter = FakeMutter(session)
            mutter.report_idle(1000)
            path = session.install()
            # A Wayland session whose X display is only XWayland (here: Xvfb, idle since it started).
            program = session.launch(path, XDG_SESSION_TYPE="wayland")
            self.assertTrue(session.wait_for_window("TMainForm"), session.log_of(path))
            session.assert_private_system_bus(program.pid)

            # The tick reads Mutter: far from the last minute it sleeps up to 5 s between ticks,
            # and each long sleep is followed by one more tick, but queries keep coming.
            before = mutter.idle_queries()
            self.assertTrue(e2e.wait_until(lambda: mutter.idle_queries() >= before + 2, 12, 0.1),
                            "queries keep coming")

            # In the last minute, not past the period: no request, and a query on every tick.
            last_minute = time.time()
            mutter.report_idle(PERIOD_MS - 10_000)
            self.assertTrue(e2e.wait_until(session.countdown_windows, 8, 0.1), "the countdown window")
            before = mutter.idle_queries()
            time.sleep(1.0)
            asked = mutter.idle_queries() - before
            print("%d GetIdletime calls in 1 s of the last minute" % asked)
            self.assertGreaterEqual(asked, 5)
            self.assertEqual(session.power_off_calls(), [])

            # Past the period: requested once the warning has lasted a whole minute.
            mutter.report_idle(PERIOD_MS + 10_000)
            time.sleep(max(0.0, last_minute + 58.5 - time.time()))
            self.assertEqual(session.power_off_calls(), [], "not before a whole minute of warning")
            calls = e2e.wait_until(session.power_off_calls, last_minute + 70 - time.time(), 0.1)
            self.assertTrue(calls, "power-off was requested")
            self.assertGreaterEqual(calls[0][0] - last_minute, 59.0 - 0.001)  # stamped to the ms
            self.assertEqual(calls[0][1], [False])

            # The user is back (Mutter says so): the requests stop.
            mutter.report_idle(200)
            time.sleep(1.0)
            settled = len(session.power_off_calls())
            time.sleep(1.0)
            self.assertEqual(len(session.power_off_calls()), settled, "no requests once the user is back")

            # Idle again: the countdown comes; then Mutter leaves the bus: no answer means no idle
            # time, so the countdown goes once the last answer is old, and nothing is asked.
            mutter.report_idle(PERIOD_MS + 100_000)
            self.assertTrue(e2e.wait_until(session.countdown_windows, 5, 0.1), "the countdown window")
            session.stop(mutter.proc)
            self.assertTrue(e2e.wait_until(lambda: not session.countdown_windows(), 5, 0.1),
                            "the countdown window goes without Mutter")
            self.assertEqual(len(session.power_off_calls()), settled, "no requests without Mutter")
            self.assertIsNone(program.poll(), "the program keeps running")
            session.assert_private_system_bus(program.pid)


if __name__ == "__main__":
    e2e.main()
