#!/usr/bin/python3
"""Power-off is held off while the desktop is asked to stay awake: a fake logind with an idle
lock in BlockInhibited, a fake GNOME session manager whose IsInhibited(8) is true, and a fake
KDE/Xfce power manager whose HasInhibit is true; the real systemd-inhibit against the fake logind,
a minimal org.freedesktop.ScreenSaver client under openbox with no desktop services (the program
serves the name), the same client of a real xscreensaver-systemd (the program follows its calls)
and of the real xfce4-power-manager. Each holds power-off off for as long as it
says so (well past a one-minute period), the General page shows a line meanwhile, and once the
hold ends power-off follows a whole period later. --shots DIR keeps the window with the line."""
import os
import time
import unittest

import norvaly_e2e as e2e

SHOTS = None
MOCK = "org.freedesktop.DBus.Mock"
# No countdown window: the settings window stays the only thing on the screen.
CONFIG = "[General]\ntime=1\nshowhint=0\n"
HOLD_S = 65  # longer than the period


class Login1Hold:
    """The real systemd-inhibit taking an idle lock from the harness's fake logind, whose
    BlockInhibited follows the locks as the real one's does."""
    name = "logind"

    def __init__(self, session):
        self.session = session
        self.proc = None

    def hold(self):
        # Held while `cat` runs: until the test closes its input.
        self.proc = self.session.spawn("systemd-inhibit", ["systemd-inhibit", "--what=idle", "--who=Film player",
                                                           "--why=playing a film", "cat"], piped=True)

    def release(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class SessionMock:
    """A plain dbusmock service on the private session bus."""

    def __init__(self, session, name, path, interface):
        import dbus
        self.dbus = dbus
        self.proc = session.spawn("fake " + name, [e2e.PYTHON, "-m", "dbusmock", "--session", name, path, interface],
                                  log=os.path.join(session.root, name + ".log"))
        self.bus = dbus.bus.BusConnection(session.session_bus)
        if not e2e.wait_until(lambda: self.bus.name_has_owner(name), 20):
            raise RuntimeError("the fake %s did not come up" % name)
        self.service, self.path, self.interface = name, path, interface
        self.mock = dbus.Interface(self.bus.get_object(name, path), MOCK)

    def method(self, name, in_sig, out_sig, code, interface=None, path=None):
        mock = self.mock if path is None else self.dbus.Interface(self.bus.get_object(self.service, path), MOCK)
        mock.AddMethod(interface or self.interface, name, in_sig, out_sig, code)

    def signal(self, name, signature, args):
        self.mock.EmitSignal(self.interface, name, signature, args)


class GnomeHold(SessionMock):
    name = "GNOME"
    INHIBITOR = "/org/gnome/SessionManager/Inhibitor1"

    def __init__(self, session):
        super().__init__(session, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")
        self.method("IsInhibited", "u", "b", "ret = False")
        self.method("GetInhibitors", "", "ao", "ret = ['%s']" % self.INHIBITOR)
        iface = "org.gnome.SessionManager.Inhibitor"
        self.mock.AddObject(self.INHIBITOR, iface, self.dbus.Dictionary({}, signature="sv"),
                            self.dbus.Array([], signature="(ssss)"))
        self.method("GetAppId", "", "s", "ret = 'org.gnome.Totem'", iface, self.INHIBITOR)
        self.method("GetFlags", "", "u", "ret = 8", iface, self.INHIBITOR)

    def hold(self):
        self.method("IsInhibited", "u", "b", "ret = (args[0] & 8) != 0")
        self.signal("InhibitorAdded", "o", [self.dbus.ObjectPath(self.INHIBITOR)])

    def release(self):
        self.method("IsInhibited", "u", "b", "ret = False")
        self.signal("InhibitorRemoved", "o", [self.dbus.ObjectPath(self.INHIBITOR)])


class PowerManagementHold(SessionMock):
    name = "PowerManagement"

    def __init__(self, session):
        super().__init__(session, "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                         "org.freedesktop.PowerManagement.Inhibit")
        self.method("HasInhibit", "", "b", "ret = False")

    def hold(self):
        self.method("HasInhibit", "", "b", "ret = True")
        self.signal("HasInhibitChanged", "b", [True])

    def release(self):
        self.method("HasInhibit", "", "b", "ret = False")
        self.signal("HasInhibitChanged", "b", [False])


class ClientHold:
    """A minimal Inhibit client (inhibit_client.py) of a session service; released by killing it, as
    a player that crashes or is closed without a word."""
    service, path, interface = ("org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver")

    def __init__(self, session):
        import dbus
        self.session = session
        self.bus = dbus.bus.BusConnection(session.session_bus)
        self.proc = None

    def hold(self):
        # The service may still be asking for its name when the window shows.
        if not e2e.wait_until(lambda: self.bus.name_has_owner(self.service), 10):
            raise RuntimeError("nobody serves " + self.service)
        self.proc = self.session.spawn("client", [e2e.PYTHON, "-B", os.path.join(e2e.HERE, "inhibit_client.py"),
                                                  self.service, self.path, self.interface, "vlc",
                                                  "Playing some media."], piped=True)
        cookie = self.proc.stdout.readline()
        if not cookie.strip():
            raise RuntimeError("Inhibit was not answered")

    def release(self):
        self.proc.kill()
        self.proc.wait(10)


class ScreenSaverHold(ClientHold):
    """Openbox and no desktop services: the program serves org.freedesktop.ScreenSaver itself."""
    name = "ScreenSaver"
    session_args = {"window_manager": True}


class XScreenSaverHold(ClientHold):
    """A real xscreensaver, whose xscreensaver-systemd owns org.freedesktop.ScreenSaver before the
    program starts and answers nobody's questions: the program follows the calls made to it."""
    name = "xscreensaver"

    def __init__(self, session):
        super().__init__(session)
        self.log = os.path.join(session.root, "xscreensaver.log")
        session.spawn("xscreensaver", ["xscreensaver", "-no-splash", "-verbose"], log=self.log)
        if not e2e.wait_until(lambda: self.bus.name_has_owner(self.service), 20):
            raise RuntimeError("xscreensaver-systemd did not take %s: %s" % (self.service, open(self.log).read()))

    def hold(self):
        super().hold()
        if not e2e.wait_until(lambda: "inhibited by" in open(self.log).read(), 10):
            raise RuntimeError("xscreensaver-systemd did not take the Inhibit: " + open(self.log).read())


class XfceHold(ClientHold):
    """The real xfce4-power-manager, which names its holders."""
    name = "Xfce"
    service, path, interface = ("org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                                "org.freedesktop.PowerManagement.Inhibit")

    def __init__(self, session):
        super().__init__(session)
        session.spawn("xfce4-power-manager", ["xfce4-power-manager", "--no-daemon"],
                      log=os.path.join(session.root, "xfce4-power-manager.log"))
        if not e2e.wait_until(lambda: self.bus.name_has_owner(self.service), 20):
            raise RuntimeError("xfce4-power-manager did not come up")


def window_pixels(session, window):
    """The window's pixels as they are on the screen (rgb24 bytes)."""
    pixels = session.pixels(window)
    assert pixels, "the window could not be grabbed"
    return pixels


def differing_pixels(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3])


class HoldOff(unittest.TestCase):
    def held_off(self, make_peer):
        with e2e.Session(**getattr(make_peer, "session_args", {})) as session:
            peer = make_peer(session)
            path = session.install(config=CONFIG)
            program = session.launch(path)
            windows = session.wait_for_window("TMainForm")
            self.assertTrue(windows, session.log_of(path))
            window = windows[0]
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))
            session.assert_private_system_bus(program.pid)
            plain = session.settled_pixels(window)
            self.assertTrue(plain, "the window painted")

            # Held: the line comes (the peer says so by a signal, so within a tick or two).
            held_at = time.time()
            peer.hold()
            self.assertTrue(e2e.wait_until(lambda: differing_pixels(window_pixels(session, window), plain) > 100, 10,
                                           0.2), "the hold-off line appears")
            print("%s: line after %.2f s" % (peer.name, time.time() - held_at))
            if SHOTS:
                shot = session.screenshot(SHOTS, "hold-off-%s.png" % peer.name)
                self.assertEqual(shot.returncode, 0, shot.stderr)

            # Longer than the period without input: nothing is asked.
            time.sleep(max(0.0, held_at + HOLD_S - time.time()))
            self.assertEqual(session.power_off_calls(), [], "held off")
            self.assertIsNone(program.poll())

            # Released: the line goes, and the period starts from here.
            released = time.time()
            peer.release()
            self.assertTrue(e2e.wait_until(lambda: differing_pixels(window_pixels(session, window), plain) < 20, 10,
                                           0.2), "the hold-off line goes")
            session.expect_power_off_after_a_minute(self, released)
            session.assert_private_system_bus(program.pid)

    def test_logind(self):
        self.held_off(Login1Hold)

    def test_gnome(self):
        self.held_off(GnomeHold)

    def test_power_management(self):
        self.held_off(PowerManagementHold)

    def test_screensaver_openbox(self):
        self.held_off(ScreenSaverHold)

    def test_xscreensaver(self):
        self.held_off(XScreenSaverHold)

    def test_xfce_power_manager(self):
        self.held_off(XfceHold)


if __name__ == "__main__":
    SHOTS = e2e.take_arg("--shots")
    e2e.main()
