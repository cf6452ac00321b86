#!/usr/bin/python3
"""The real program with one peer misbehaving per row: the private system bus stalls (SIGSTOP of
its dbus-daemon) around the power-off, logind is absent or refuses, the program's own file is
replaced while it runs. Each row checks what matters to the user: no power-off request after
they came back, Exit ends the program at once, the program goes on and its window answers, a
second start still finds the running one.

Rows that wait out an idle minute are run by CTest as tests of their own, side by side
(MisbehavingPeers.test_ROW)."""
import os
import shutil
import signal
import time
import unittest

import norvaly_e2e as e2e

# Times after the last input of a one-minute period, in seconds.
STALL_AT = 50.0   # the system bus stops, before anything was asked
RETURN_AT = 63.0  # the user comes back, three seconds into the power-off requests
RESUME_AT = 70.0  # the bus goes on, with whatever clients wrote meanwhile
SETTLE = 4.0      # what the bus delivers after resuming arrives within this

ACCESS_DENIED = ("raise dbus.exceptions.DBusException('Interactive authentication required.', "
                 "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')")


def sleep_until(moment):
    time.sleep(max(0.0, moment - time.time()))


class SystemBus:
    """Stops and resumes the session's private system bus daemon; resumes it on exit, so the
    session can end it."""

    def __init__(self, session):
        self.pid = [proc.pid for name, proc in session.processes if name == "dbus-daemon system"][0]
        self.stopped = False

    def stop(self):
        os.kill(self.pid, signal.SIGSTOP)
        self.stopped = True

    def resume(self):
        os.kill(self.pid, signal.SIGCONT)
        self.stopped = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.stopped:
            self.resume()
        return False


class MisbehavingPeers(unittest.TestCase):
    # ---- helpers ----------------------------------------------------------------------------

    def start(self, session, config="[General]\ntime=1\n", tray=False, path=None):
        if tray:
            session.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                     "--width", "100", "--height", "24"])
        path = path or session.install(config=config)
        program, window = session.start_shown(self, path)
        return path, program, window

    def input_now(self, session):
        """Moves the mouse; returns a time taken before the input, so waits measured from it
        come out on the short side."""
        stamp = session.user_input(100, 100)
        return stamp

    def choose_exit_from_tray(self, session, program):
        """Opens the tray icon's menu and takes Exit (its fourth entry) by keyboard; returns when
        the key that chose it was sent."""
        icon = e2e.wait_until(session.tray_icon, 10)
        self.assertTrue(icon, "the icon docked in the tray")
        session.choose_from_tray_menu(self, program, icon, 4)
        return time.monotonic()

    def expect_exit_within(self, program, chosen, limit=2.0):
        """Exit must end the process at once, whatever the bus does; `limit` only bounds a hang."""
        self.assertTrue(e2e.wait_until(lambda: program.poll() is not None, 10), "Exit ended the program")
        took = time.monotonic() - chosen
        print("process ended %.2f s after Exit was chosen" % took)
        self.assertLess(took, limit)
        self.assertEqual(program.returncode, 0)

    def expect_power_offs_stop_with_input(self, session):
        session.xdotool("mousemove", "300", "300")
        time.sleep(0.5)
        settled = len(session.power_off_calls())
        time.sleep(1.0)
        self.assertEqual(len(session.power_off_calls()), settled, "the requests stop when the user is back")

    # ---- rows -------------------------------------------------------------------------------

    def stalled_bus(self, user_returns, exits):
        """The system bus stops 50 s into an idle minute and resumes at 70 s. `user_returns`: the
        mouse moves at 63 s; `exits`: the user chooses Exit from the tray at 63 s instead."""
        with e2e.Session() as session, SystemBus(session) as bus:
            path, program, window = self.start(session, tray=exits)
            last_input = self.input_now(session)

            sleep_until(last_input + STALL_AT)
            self.assertEqual(session.power_off_calls(), [], "nothing asked within the minute")
            bus.stop()
            sleep_until(last_input + RETURN_AT)
            self.assertIsNone(program.poll())
            if exits:
                self.expect_exit_within(program, self.choose_exit_from_tray(session, program))
            elif user_returns:
                session.xdotool("mousemove", "300", "300")
            sleep_until(last_input + RESUME_AT)
            resumed = time.time()
            bus.resume()

            if user_returns or exits:
                time.sleep(SETTLE)
                self.assertEqual(session.power_off_calls(), [], "no power-off after the user came back")
                if not exits:
                    self.assertIsNone(program.poll(), "the program goes on")
                return
            # The user stayed away: the requests go through once the bus is back.
            calls = e2e.wait_until(session.power_off_calls, SETTLE + 5, 0.2)
            self.assertTrue(calls, "power-off was requested after the bus resumed")
            print("first PowerOff %.2f s after the bus resumed" % (calls[0][0] - resumed))
            self.assertGreaterEqual(calls[0][0], resumed, "nothing written during the stall came through")
            self.assertEqual(calls[0][1], [False])
            self.expect_power_offs_stop_with_input(session)

    def exit_with_bus_stalled_from_start(self):
        """The bus stops before the program starts: its connection never gets an answer."""
        with e2e.Session() as session, SystemBus(session) as bus:
            bus.stop()
            path, program, window = self.start(session, tray=True)
            self.expect_exit_within(program, self.choose_exit_from_tray(session, program))

    def login1_misbehaving(self, absent):
        """`absent`: nobody owns org.freedesktop.login1 until a minute has passed, then the fake
        comes up; else logind refuses every PowerOff. The program goes on, and its window answers
        Alt+S."""
        with e2e.Session(login1=not absent) as session:
            path, program, window = self.start(session)
            if not absent:
                import dbus
                mock = dbus.Interface(session._system_bus_connection().get_object(
                    "org.freedesktop.login1", "/org/freedesktop/login1"), "org.freedesktop.DBus.Mock")
                mock.AddMethod("org.freedesktop.login1.Manager", "PowerOff", "b", "", ACCESS_DENIED)
            session.hide(self, window)
            last_input = self.input_now(session)

            sleep_until(last_input + 62)
            self.assertIsNone(program.poll(), "the program goes on")
            if absent:
                self.assertEqual(session.power_off_calls(), [])
                session._start_login1()  # logind comes late; the next requests reach it
                calls = e2e.wait_until(session.power_off_calls, 10, 0.2)
                self.assertTrue(calls, "a login1 that came later is reached")
            else:
                time.sleep(1.0)
                calls = session.power_off_calls()
                print("%d refused requests" % len(calls))
                self.assertEqual(len(calls), 1, "a refusal is not asked again at once")
            self.assertEqual(calls[0][1], [False])
            self.assertIsNone(program.poll())

            session.xdotool("key", "alt+s")
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "Alt+S showed the window")
            self.expect_power_offs_stop_with_input(session)
            self.assertIsNone(program.poll())

    def replaced_executable(self):
        """A reinstall replaces the running program's file: the kernel then names its executable
        "PATH (deleted)", and a start of the new file still hands over to it."""
        with e2e.Session() as session:
            path, program, window = self.start(session, config="[General]\ntime=30\n")
            session.hide(self, window)
            fresh = path + ".new"
            shutil.copy2(e2e.BINARY, fresh)
            os.rename(fresh, path)
            self.assertEqual(os.readlink("/proc/%d/exe" % program.pid), path + " (deleted)")

            second = session.run([path], timeout=10)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10),
                            "the second start showed the hidden window")
            self.assertEqual(session.windows_of_class("TMainForm"), [window], "still one settings window")
            self.assertIsNone(program.poll())


# One row per misbehaving peer: name -> what it runs.
ROWS = {
    "stalled_bus_user_returns": lambda t: t.stalled_bus(user_returns=True, exits=False),
    "stalled_bus_user_away": lambda t: t.stalled_bus(user_returns=False, exits=False),
    "stalled_bus_exit_while_asking": lambda t: t.stalled_bus(user_returns=False, exits=True),
    "stalled_bus_exit_from_start": lambda t: t.exit_with_bus_stalled_from_start(),
    "login1_absent": lambda t: t.login1_misbehaving(absent=True),
    "login1_refusing": lambda t: t.login1_misbehaving(absent=False),
    "replaced_executable": lambda t: t.replaced_executable(),
}

for _name, _row in ROWS.items():
    setattr(MisbehavingPeers, "test_" + _name, lambda self, row=_row: row(self))


if __name__ == "__main__":
    e2e.main()
