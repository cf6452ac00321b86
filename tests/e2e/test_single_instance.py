#!/usr/bin/python3
"""One running Norvaly per session: a second start hands over to the first and ends."""
import os
import subprocess
import time
import unittest

import norvaly_e2e as e2e

SECOND_START_LIMIT = 10  # seconds; a hand-over takes well under one


class SingleInstance(unittest.TestCase):
    def setUp(self):
        self.session = e2e.Session()
        self.session.__enter__()
        self.addCleanup(self.session.close)
        self.path = self.session.install()
        self.first = self.session.launch(self.path, "first")
        windows = self.session.wait_for_window("TMainForm")
        self.assertEqual(len(windows), 1, "the running instance shows one settings window")
        self.window = windows[0]
        self.assertEqual(self.session.window_pid(self.window), self.first.pid)
        self.session.assert_private_system_bus(self.first.pid)

    def second_start(self, path):
        return self.second_start_of(path, self.first, self.window)

    def second_start_of(self, path, first, window):
        started = time.monotonic()
        result = self.session.run([path], timeout=SECOND_START_LIMIT)
        elapsed = time.monotonic() - started
        print("second start of %s: exit %d after %.3f s" % (os.path.basename(os.path.dirname(path)),
                                                             result.returncode, elapsed))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, "", "a hand-over is silent")
        self.assertIsNone(first.poll(), "the running instance keeps running")
        self.assertEqual(self.session.windows_of_class("TMainForm"), [window])
        return elapsed

    def cover_with_another_window(self):
        cover = self.session.spawn("xmessage", ["xmessage", "-geometry", "600x400+0+0", "cover"])
        windows = e2e.wait_until(lambda: self.session.windows_of_class("Xmessage"), 10)
        self.assertTrue(windows)
        order = self.session.stacking_order()
        self.assertLess(order.index(windows[0]), order.index(self.window))
        return cover, windows[0]

    def test_second_start_hands_over_and_exits(self):
        self.second_start(self.path)
        # It never became an instance: a third start still finds the first.
        self.second_start(self.path)
        self.assertTrue(self.session.is_mapped(self.window))

    def test_second_start_brings_the_running_window_forward(self):
        _, cover = self.cover_with_another_window()
        self.second_start(self.path)
        order = e2e.wait_until(lambda: (lambda o: o if o.index(self.window) < o.index(cover) else None)(
            self.session.stacking_order()), 5)
        self.assertTrue(order, "the settings window was raised above the other window")

    def test_a_copy_installed_elsewhere_hands_over_to_the_running_one(self):
        # The per-user copy runs (from autostart, say) and the packaged one is started, or the
        # other way round: either way one instance, whose window comes forward.
        copy = self.session.install(subdir="copy")
        _, cover = self.cover_with_another_window()
        self.second_start(copy)
        order = e2e.wait_until(lambda: (lambda o: o if o.index(self.window) < o.index(cover) else None)(
            self.session.stacking_order()), 5)
        self.assertTrue(order, "the running window was raised by the other copy")

        # The other way round: the copy runs, the first install is started.
        self.assertEqual(self.session.run([copy, "--quit"]).returncode, 0)
        self.assertEqual(self.first.wait(timeout=5), 0)
        running = self.session.launch(copy, "copy")
        windows = e2e.wait_until(lambda: [w for w in self.session.windows_of_class("TMainForm")
                                          if self.session.window_pid(w) == running.pid], 20)
        self.assertTrue(windows)
        self.session.xdotool("windowunmap", "--sync", str(windows[0]))
        self.second_start_of(self.path, running, windows[0])
        self.assertTrue(e2e.wait_until(lambda: self.session.is_mapped(windows[0]), 10))

    def test_without_a_session_bus_a_copy_elsewhere_still_finds_the_lock_holder(self):
        copy = self.session.install(subdir="copy")
        self.session.xdotool("windowunmap", "--sync", str(self.window))
        result = self.session.run([copy], DBUS_SESSION_BUS_ADDRESS="unix:path=" + self.session.root + "/none")
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        self.assertTrue(e2e.wait_until(lambda: self.session.is_mapped(self.window), 10),
                        "the X11 hand-over woke the lock holder's window")
        self.assertEqual(self.session.windows_of_class("TMainForm"), [self.window])

    def test_hidden_window_is_found_too(self):
        # Hidden behind the running instance's back; what it does with the wake-up message is
        # its own affair, but the hand-over must still end cleanly with one instance.
        self.session.xdotool("windowunmap", "--sync", str(self.window))
        self.assertFalse(self.session.is_mapped(self.window))
        self.second_start(self.path)


class Arguments(unittest.TestCase):
    def test_toolkit_options_start_nothing(self):
        # Not even the window toolkit's own options count: they could put the window on another
        # display than the one the single-instance lock is taken for, or off the screen.
        with e2e.Session() as session:
            path = session.install()
            result = session.run([path, "-platform", "offscreen", "-qwindowtitle", "Other"])
            self.assertEqual(result.returncode, 2)
            self.assertEqual(result.stderr, "norvaly: unknown option '-platform' (see norvaly --help)\n")
            self.assertEqual(session.windows_of_class("TMainForm"), [])


def with_version(path, old, new):
    """Writes `new` over every NUL-bounded copy of the version text `old` in the program at `path`
    (the same length), standing for a build of another version."""
    assert len(old) == len(new)
    with open(path, "rb") as f:
        data = f.read()
    needle = b"\0" + old.encode() + b"\0"
    count = data.count(needle)
    assert count > 0, "the version text %r is not in the program" % old
    with open(path, "wb") as f:
        f.write(data.replace(needle, b"\0" + new.encode() + b"\0"))


def shifted(version, step):
    """The version with its last digit one up (step 1) or one down (step -1), of the same length."""
    digits = [int(d) for d in version if d.isdigit()]
    value = int("".join(map(str, digits))) + step
    text = str(value).rjust(len(digits), "0")
    assert len(text) == len(digits), version
    it = iter(text)
    return "".join(next(it) if c.isdigit() else c for c in version)


class Versions(unittest.TestCase):
    """Another version started over the running one; the newer one is a copy whose version text
    differs, which is all the take-over looks at."""

    def setUp(self):
        self.session = e2e.Session()
        self.session.__enter__()
        self.addCleanup(self.session.close)
        self.path = self.session.install()
        result = self.session.run([self.path, "--version"])
        self.version = result.stdout.split()[-1]

    def copy_of_version(self, version, subdir):
        path = self.session.install(subdir=subdir)
        with_version(path, self.version, version)
        self.assertEqual(self.session.run([path, "--version"]).stdout, "Norvaly %s\n" % version)
        return path

    def status_line(self, path):
        result = self.session.run([path, "--status"])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_a_newer_version_takes_over_with_the_pause(self):
        newer = self.copy_of_version(shifted(self.version, 1), "newer")
        old = self.session.launch(self.path, "old")
        self.assertTrue(self.session.wait_for_window("TMainForm"))
        self.assertEqual(self.session.run([self.path, "--pause", "2h"]).returncode, 0)
        paused = [l for l in self.status_line(self.path).splitlines() if l.startswith("Paused until")]
        self.assertEqual(len(paused), 1)

        new = self.session.launch(newer, "new")
        self.assertEqual(old.wait(timeout=15), 0, "the old version quit cleanly")
        windows = e2e.wait_until(lambda: [w for w in self.session.windows_of_class("TMainForm")
                                          if self.session.window_pid(w) == new.pid], 20)
        self.assertTrue(windows, self.session.log_of(newer, "new"))
        self.assertEqual(self.session.windows_of_class("TMainForm"), windows, "one instance")
        self.session.assert_private_system_bus(new.pid)
        status = self.status_line(self.path)
        print(status)
        self.assertTrue(status.startswith("Norvaly %s is running (process %d," % (shifted(self.version, 1),
                                                                                   new.pid)), status)
        self.assertIn(paused[0] + "\n", status, "the pause under way was kept")
        self.assertIsNone(new.poll())

    def test_an_older_version_hands_over_to_the_newer(self):
        older = self.copy_of_version(shifted(self.version, -1), "older")
        running = self.session.launch(self.path, "running")
        windows = self.session.wait_for_window("TMainForm")
        self.assertEqual(len(windows), 1)
        self.session.xdotool("windowunmap", "--sync", str(windows[0]))
        result = self.session.run([older])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        self.assertTrue(e2e.wait_until(lambda: self.session.is_mapped(windows[0]), 10), "the newer came forward")
        self.assertIsNone(running.poll())
        self.assertTrue(self.status_line(older).startswith("Norvaly %s is running (process %d," % (
            self.version, running.pid)))


class NoDisplay(unittest.TestCase):
    def test_without_a_display_it_says_so_and_fails(self):
        with e2e.Session(login1=False) as session:
            path = session.install()
            for display, words in ((None, "DISPLAY is not set"), ("", "DISPLAY is not set"),
                                   (":4095", "cannot open the X display")):
                result = subprocess.run([path], env=session.env(DISPLAY=display), capture_output=True, text=True,
                                        timeout=30)
                self.assertNotEqual(result.returncode, 0)
                self.assertNotEqual(result.returncode, 134, "no abort")
                lines = result.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(words, lines[0])


if __name__ == "__main__":
    e2e.main()
