#!/usr/bin/python3
"""Alt+S on a Wayland session through the desktop portal's GlobalShortcuts (a stand-in that acts
as KDE's backend): the program binds the key there, and a press shows its window. Without such
a portal the program still runs."""
import os
import unittest

import norvaly_e2e as e2e

HERE = os.path.dirname(os.path.abspath(__file__))


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


class ShortcutPortal(unittest.TestCase):
    def start(self, session):
        """The stand-in portal, then the program on a Wayland session whose program windows are X11
        ones (XWayland): only the portal gives it a key that works everywhere."""
        log = os.path.join(session.root, "portal.log")
        portal = session.spawn("portal", [e2e.PYTHON, "-B", os.path.join(HERE, "fake_shortcut_portal.py"), log],
                               piped=True)
        self.assertEqual(portal.stdout.readline(), "ready\n")
        path = session.install()
        program = session.launch(path, XDG_SESSION_TYPE="wayland")
        windows = session.wait_for_window("TMainForm")
        return log, path, program, windows

    def test_the_key_is_bound_through_the_portal_and_shows_the_window(self):
        with e2e.Session() as session:
            log, path, program, windows = self.start(session)
            self.assertEqual(len(windows), 1, session.log_of(path))
            session.assert_private_system_bus(program.pid)
            bound = e2e.wait_until(lambda: read(log), 10)
            self.assertEqual(bound, "BIND show ALT+s Show the Norvaly settings window\n")

            session.hide(self, windows[0])
            result = session.run(["gdbus", "call", "--address", session.session_bus, "--dest",
                                  "org.freedesktop.portal.Desktop", "--object-path", "/org/freedesktop/portal/desktop",
                                  "--method", "io.github.norvaly.test.Portal.Press", "show"])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(windows[0]), 10), "the key showed the window")
            self.assertIsNone(program.poll())

    def test_another_shortcut_or_sender_shows_nothing(self):
        with e2e.Session() as session:
            log, path, program, windows = self.start(session)
            self.assertTrue(e2e.wait_until(lambda: read(log), 10))
            session.hide(self, windows[0])
            press = ["gdbus", "call", "--address", session.session_bus, "--dest", "org.freedesktop.portal.Desktop",
                     "--object-path", "/org/freedesktop/portal/desktop", "--method"]
            self.assertEqual(session.run(press + ["io.github.norvaly.test.Portal.Press", "other"]).returncode, 0)
            # A signal of the same shape from a peer that is not the portal.
            emit = session.run(["gdbus", "emit", "--address", session.session_bus, "--object-path",
                                "/org/freedesktop/portal/desktop", "--signal",
                                "org.freedesktop.portal.GlobalShortcuts.Activated",
                                "/org/freedesktop/portal/desktop/session/x/norvaly", "show", "0", "@a{sv} {}"])
            self.assertEqual(emit.returncode, 0, emit.stderr)
            # A call to the program after both: once it is answered, they have been handled.
            self.assertEqual(session.run([path, "--status"]).returncode, 0)
            self.assertFalse(session.is_mapped(windows[0]), "neither showed the window")
            # Then a real press.
            self.assertEqual(session.run(press + ["io.github.norvaly.test.Portal.Press", "show"]).returncode, 0)
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(windows[0]), 10))
            self.assertIsNone(program.poll())


if __name__ == "__main__":
    e2e.main()
