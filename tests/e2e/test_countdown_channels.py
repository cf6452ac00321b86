#!/usr/bin/python3
"""The countdown through its other channels: a notification server on the session bus gets one
critical notification for the last minute, replaced with the remaining time and closed as the
user comes back, also when the server stalled and answers only after the return; and over AT-SPI
the countdown is an alert that is announced and whose name changes each second."""
import os
import re
import time
import unittest

import norvaly_e2e as e2e

TWO_MINUTES = "[General]\ntime=2\n"
ONE_MINUTE = "[General]\ntime=1\n"  # the countdown at once
MESSAGE = re.compile(r"^This computer will power off in (\d+) seconds$")


def read(path):
    with open(path) as f:
        return f.read()


class NotificationServer:
    """A notification server on the session's bus (python-dbusmock) that records every call and
    answers Notify with id 1 only while its gate is open: closed, it stalls whole, as a server
    that hangs does."""

    NAME, PATH = "org.freedesktop.Notifications", "/org/freedesktop/Notifications"

    def __init__(self, session):
        self.session = session
        self.gate = os.path.join(session.root, "notifications.open")
        self.open()
        self.proc = session.spawn("notifications", [e2e.PYTHON, "-m", "dbusmock", "--session", self.NAME, self.PATH,
                                                    self.NAME], log=os.path.join(session.root, "notifications.log"))
        if not e2e.wait_until(lambda: self.proc.poll() is not None or self._bus().name_has_owner(self.NAME), 20):
            raise RuntimeError("the notification server did not come up")
        wait = "while not __import__('os').path.exists(%r): __import__('time').sleep(0.05)\n" % self.gate
        self._mock().AddMethods(self.NAME, [
            ("Notify", "susssasa{sv}i", "u", wait + "ret = dbus.UInt32(1)"),
            ("CloseNotification", "u", "", ""),
            ("GetCapabilities", "", "as", "ret = ['body']"),
        ])

    def _bus(self):
        import dbus
        return dbus.bus.BusConnection(self.session.session_bus)

    def _mock(self):
        import dbus
        return dbus.Interface(self._bus().get_object(self.NAME, self.PATH), "org.freedesktop.DBus.Mock")

    def calls(self):
        """(method, args) of each call, oldest first."""
        return [(str(method), list(args)) for _, method, args in self._mock().GetCalls()]

    def stall(self):
        os.remove(self.gate)

    def open(self):
        with open(self.gate, "w"):
            pass


class Channels(unittest.TestCase):
    def notified_minute(self, stall):
        with e2e.Session() as session:
            server = NotificationServer(session)
            path = session.install(config=TWO_MINUTES)
            program = session.start_program(self, path)
            last_input = session.user_input(100, 100)
            if stall:
                server.stall()
            windows = e2e.wait_until(session.countdown_windows, last_input + 75 - time.time(), 0.1)
            self.assertTrue(windows, "the countdown came")
            self.assertGreater(time.time() - last_input, 60.0)
            if stall:
                # The window does not wait for the server: it counts (its pixels change).
                first = session.settled_pixels(windows[0])
                self.assertTrue(e2e.wait_until(lambda: session.pixels(windows[0]) not in (None, first), 3, 0.1),
                                "the count goes on while the server stalls")
            else:
                self.assertTrue(e2e.wait_until(lambda: len([c for c in server.calls() if c[0] == "Notify"]) >= 3, 5,
                                               0.2), "replaced each second")
            session.xdotool("mousemove", "300", "300")
            self.assertTrue(e2e.wait_until(lambda: not session.countdown_windows(), 3), "the input ended it")
            if stall:
                server.open()
            self.assertTrue(e2e.wait_until(lambda: any(c[0] == "CloseNotification" for c in server.calls()), 5, 0.1),
                            "closed: %s" % server.calls())
            calls = server.calls()
            notifies = [args for method, args in calls if method == "Notify"]
            closes = [args for method, args in calls if method == "CloseNotification"]
            print("%d Notify, then %s" % (len(notifies), closes))
            app, replaces, icon, summary, body, actions, hints, expire = notifies[0]
            self.assertEqual((str(app), int(replaces)), ("Norvaly", 0), "a new one first")
            self.assertEqual(int(hints["urgency"]), 2, "critical")
            self.assertTrue(MESSAGE.match(str(body)), body)
            # The mock gives ids from 1: every later Notify replaces the first, and that one is closed.
            self.assertEqual({int(args[1]) for args in notifies[1:]}, {1} if len(notifies) > 1 else set())
            self.assertEqual([int(args[0]) for args in closes][-1:], [1])
            counts = [int(MESSAGE.match(str(args[4])).group(1)) for args in notifies]
            self.assertEqual(counts, sorted(counts, reverse=True), "counting down")
            if not stall:
                self.assertGreaterEqual(len(notifies), 3)
            self.assertEqual(session.power_off_calls(), [])
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_notification_for_the_last_minute(self):
        self.notified_minute(stall=False)

    def test_notification_of_a_stalled_server_closed_after_the_return(self):
        self.notified_minute(stall=True)

    def test_accessible_alert_named_each_second(self):
        with e2e.Session() as session:
            bus = session.spawn("a11y bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                log=os.path.join(session.root, "a11y.log"))
            self.assertTrue(e2e.wait_until(lambda: bus.poll() is not None or session.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"]).returncode == 0, 20), "the accessibility bus is up")
            events = os.path.join(session.root, "events.log")
            listener = session.spawn("listener", [e2e.PYTHON, "-B", "-u", os.path.join(e2e.HERE, "atspi_events.py")],
                                     log=events)
            self.assertTrue(e2e.wait_until(lambda: "listening" in read(events), 20), "the listener is ready")
            path = session.install(config=ONE_MINUTE)
            program = session.launch(path, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

            def names():
                found = []
                for line in read(events).splitlines():
                    kind, _, rest = line.partition(" ")
                    role, _, name = rest.partition(" ")
                    match = MESSAGE.match(name)
                    if role == "alert" and match:
                        found.append((kind, int(match.group(1))))
                return found
            self.assertTrue(e2e.wait_until(lambda: len({n for k, n in names()}) >= 4, 30, 0.2),
                            read(events)[-3000:])
            found = names()
            print("events of the alert: %s" % found[:8])
            self.assertTrue(any(kind.startswith(("object:state-changed:showing", "window:create", "object:children"))
                                for kind, _ in found), "announced as it appeared")
            seconds = [n for kind, n in found if kind == "object:property-change:accessible-name"]
            self.assertGreaterEqual(len(seconds), 3, found)
            self.assertEqual(seconds, sorted(seconds, reverse=True))
            self.assertLessEqual(max(a - b for a, b in zip(seconds, seconds[1:])), 1, "one second at a time")
            self.assertIsNone(program.poll(), session.log_of(path))
            session.stop(listener)


if __name__ == "__main__":
    e2e.main()
