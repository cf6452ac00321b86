#!/usr/bin/python3
"""A Wayland session of a compositor other than GNOME: Debian's sway on its headless backend,
with Xvfb standing in for XWayland. The program must take its idle time from sway
(org_kde_kwin_idle), so a user typing into native Wayland windows keeps the machine on even
though the X server sees no input at all, and the machine is switched off once sway has seen no
input for the period. Beside it runs a Wayland session with nothing but XWayland: there the
program has no trustworthy idle time and must never switch off, however idle X looks."""
import os
import shutil
import tempfile
import time
import unittest

import norvaly_e2e as e2e

NOBODY = 65534  # sway refuses to run as root
PERIOD_S = 60
TYPE_EVERY_S = 5


class Sway:
    def __init__(self, session, test):
        self.dir = tempfile.mkdtemp(prefix="norvaly-sway-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        config = os.path.join(self.dir, "sway.conf")
        with open(config, "w") as f:
            f.write("xwayland disable\nexec true\n")
        argv = ["sway", "-c", config]
        if os.geteuid() == 0:
            os.chown(self.dir, NOBODY, NOBODY)
            os.chown(config, NOBODY, NOBODY)
            argv = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                    "--pdeathsig", "TERM"] + argv
        env = {"PATH": "/usr/bin:/bin", "HOME": self.dir, "XDG_RUNTIME_DIR": self.dir, "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.session = session
        self.proc = session.spawn("sway", argv, env=env, log=os.path.join(session.root, "sway.log"))
        self.socket = e2e.wait_until(self._find_socket, 20)
        if not self.socket:
            raise RuntimeError("sway did not open a Wayland socket: " + open(os.path.join(session.root,
                                                                                          "sway.log")).read())

    def _find_socket(self):
        if self.proc.poll() is not None:
            raise RuntimeError("sway ended at start")
        for name in os.listdir(self.dir):
            path = os.path.join(self.dir, name)
            if name.startswith("wayland-") and not name.endswith(".lock") and os.path.exists(path):
                return path
        return None

    def type_key(self):
        result = self.session.run(["wtype", "a"], timeout=10, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.dir)
        if result.returncode != 0:
            raise RuntimeError("wtype failed: " + result.stderr)


class XIdle:
    """The X server's own idle time, through the session layer's probe."""

    def __init__(self, session):
        self.proc = session.spawn("idle probe", [e2e.PROBE], piped=True)

    def ms(self):
        self.proc.stdin.write("\n")
        self.proc.stdin.flush()
        return int(self.proc.stdout.readline().split()[1])


@unittest.skipUnless(shutil.which("sway") and shutil.which("wtype"), "sway and wtype are needed")
@unittest.skipUnless(os.geteuid() != 0 or shutil.which("setpriv"), "as root, setpriv is needed to run sway")
class WaylandSession(unittest.TestCase):
    def test_native_input_counts_and_xwayland_alone_is_never_trusted(self):
        config = "[General]\ntime=1\n"
        with e2e.Session() as wayland, e2e.Session() as xwayland_only:
            sway = Sway(wayland, self)
            path = wayland.install(config=config)
            program = wayland.launch(path, XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=sway.socket)
            other_path = xwayland_only.install(config=config)
            other = xwayland_only.launch(other_path, XDG_SESSION_TYPE="wayland")
            for session, p, exe in ((wayland, program, path), (xwayland_only, other, other_path)):
                self.assertTrue(session.wait_for_window("TMainForm"), session.log_of(exe))
                session.assert_private_system_bus(p.pid)
            x_idle = XIdle(wayland)
            other_x_idle = XIdle(xwayland_only)

            # The user types into Wayland windows for longer than the period; X sees nothing.
            started = time.monotonic()
            while time.monotonic() - started < PERIOD_S + 5:
                sway.type_key()
                time.sleep(TYPE_EVERY_S)
                self.assertEqual(wayland.power_off_calls(), [], "typing into sway keeps the machine on")
            sway.type_key()
            last_input = time.time()
            print("X idle %d ms while typing into sway" % x_idle.ms())
            self.assertGreater(x_idle.ms(), PERIOD_S * 1000, "X saw no input")
            self.assertEqual(wayland.power_off_calls(), [])

            # Now nobody types: sway's idle time passes the period and the request follows.
            calls = e2e.wait_until(wayland.power_off_calls, last_input + PERIOD_S + 15 - time.time(), 0.2)
            self.assertTrue(calls, "power-off was requested once sway saw no input for the period")
            # The fake logind stamps calls in whole seconds.
            waited = calls[0][0] - last_input
            print("first PowerOff %.0f s after the last key" % waited)
            self.assertGreater(waited, PERIOD_S - 1)
            self.assertEqual(calls[0][1], [False])
            time.sleep(2.0)
            self.assertEqual(len(wayland.power_off_calls()), 1, "accepted: the machine is given time to go down")

            # Only XWayland: idle far beyond the period by X's count, never switched off.
            print("XWayland-only session: X idle %d ms" % other_x_idle.ms())
            self.assertGreater(other_x_idle.ms(), (PERIOD_S + 30) * 1000)
            self.assertEqual(xwayland_only.power_off_calls(), [], "no trustworthy idle time: never power off")
            self.assertIsNone(other.poll())
            self.assertIsNone(program.poll())
            xwayland_only.assert_private_system_bus(other.pid)
            wayland.assert_private_system_bus(program.pid)


if __name__ == "__main__":
    e2e.main()
