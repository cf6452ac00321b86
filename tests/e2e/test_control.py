#!/usr/bin/python3
"""The command line against the real program: each command with and without a running instance,
refused arguments, the menu entry's actions, the pause, and the service's callers."""
import datetime
import fcntl
import glob
import os
import re
import shlex
import subprocess
import time
import unittest

import norvaly_e2e as e2e

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
QUIT_LIMIT = 1.0  # seconds from --quit to the process's end


def lock_is_free(session):
    """Whether nobody holds the session lock (its file stays; the flock goes with its holder)."""
    for path in glob.glob(os.path.join(session.runtime, "OneCopyMutex-*.lock")):
        fd = os.open(path, os.O_RDWR)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        finally:
            os.close(fd)
    return True


def local_hhmm(seconds_from_now):
    return (datetime.datetime.now() + datetime.timedelta(seconds=seconds_from_now)).strftime("%H:%M")


class Control(unittest.TestCase):
    def setUp(self):
        self.session = e2e.Session()
        self.session.__enter__()
        self.addCleanup(self.session.close)

    def norvaly(self, *args, **env):
        return self.session.run([self.path] + list(args), **env)

    def status(self):
        result = self.norvaly("--status")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stderr, "")
        return result.stdout

    def assert_paused_for(self, seconds, call):
        """Runs `call` (a pause), then checks --status names its end in local time."""
        before = local_hhmm(seconds)
        result = call()
        after = local_hhmm(seconds)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        status = self.status()
        self.assertTrue("Paused until %s\n" % before in status or "Paused until %s\n" % after in status, status)
        self.assertIn("Idle time: 0 min 0 s\n", status, "the idle time reads 0 while paused")

    def start(self, *args, name="norvaly"):
        """Starts the program with `args` and waits for its own settings window (not one of a
        process that has just ended); returns (process, window)."""
        program = self.session.spawn(name, [self.path] + list(args), env=self.session.env(),
                                     cwd=os.path.dirname(self.path),
                                     log=os.path.join(os.path.dirname(self.path), name + ".log"))
        windows = e2e.wait_until(lambda: [w for w in self.session.windows_of_class("TMainForm")
                                          if self.session.window_pid(w) == program.pid], 30)
        self.assertTrue(windows, self.session.log_of(self.path, name))
        self.session.assert_private_system_bus(program.pid)
        return program, windows[0]

    def assert_refused(self, args):
        result = self.norvaly(*args)
        self.assertEqual(result.returncode, 2, (args, result.stdout, result.stderr))
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("norvaly: "), lines[0])

    def quit_and_check_it_ends(self, program, run_quit):
        started = time.monotonic()
        result = run_quit()
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        program.wait(timeout=5)
        elapsed = time.monotonic() - started
        print("quit: the process ended %.3f s after the command" % elapsed)
        self.assertEqual(program.returncode, 0, "it ends as Exit does")
        self.assertLess(elapsed, QUIT_LIMIT)
        self.assertTrue(lock_is_free(self.session), "the lock went with the process")


class RunningInstance(Control):
    def setUp(self):
        super().setUp()
        self.path = self.session.install()
        self.program, self.window = self.session.start_shown(self, self.path)

    def test_each_command_against_the_running_instance(self):
        version = self.norvaly("--version").stdout.split()[-1]
        status = self.status()
        self.assertEqual(status.splitlines()[0],
                         "Norvaly %s is running (process %d, display %s)." % (version, self.program.pid,
                                                                               self.session.display))
        self.assertIn("Power off: after 30 minutes idle\n", status)
        self.assertRegex(status, r"Idle time: \d+ min \d+ s\n")
        self.assertIn("Held off: no\n", status)
        self.assertIn("Not paused\n", status)

        self.session.hide(self, self.window)
        result = self.norvaly("--show")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertTrue(e2e.wait_until(lambda: self.session.is_mapped(self.window), 10), "--show shows it")
        self.assertEqual(self.session.windows_of_class("TMainForm"), [self.window])

        self.assert_paused_for(90 * 60, lambda: self.norvaly("--pause", "90m"))
        result = self.norvaly("--resume")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertIn("Not paused\n", self.status())

        # A pause is not kept: after a restart there is none.
        self.assert_paused_for(2 * 3600, lambda: self.norvaly("--pause=2h"))
        self.quit_and_check_it_ends(self.program, lambda: self.norvaly("--quit"))
        result = self.norvaly("--status")
        self.assertEqual((result.returncode, result.stdout), (1, "Norvaly is not running.\n"))
        self.program, self.window = self.start(name="again")
        self.assertIn("Not paused\n", self.status())

    def test_refused_arguments_change_nothing(self):
        for args in (["--frob"], ["-platform", "offscreen"], ["--pause"], ["--pause", "soon"], ["--pause", "25h"],
                     ["--show", "--quit"], ["extra"], ["--quit=now"]):
            self.assert_refused(args)
        self.assertIsNone(self.program.poll())
        self.assertEqual(self.session.windows_of_class("TMainForm"), [self.window])
        self.assertIn("Not paused\n", self.status())

    def test_without_a_session_bus_a_start_still_hands_over_through_x11(self):
        self.session.hide(self, self.window)
        nowhere = "unix:path=" + os.path.join(self.session.root, "no-bus-here")
        result = self.norvaly(DBUS_SESSION_BUS_ADDRESS=nowhere)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertTrue(e2e.wait_until(lambda: self.session.is_mapped(self.window), 10), "the window came back")
        # The commands that need the service say so.
        for args in (["--status"], ["--pause", "1h"], ["--quit"]):
            result = self.norvaly(*args, DBUS_SESSION_BUS_ADDRESS=nowhere)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("cannot be reached over the session bus", result.stderr)
        self.assertIsNone(self.program.poll())
        self.assertIn("Not paused\n", self.status())

    def test_the_service_answers_only_its_own_user(self):
        # The harness's buses let every user connect; the session bus's socket is made reachable.
        for directory in (self.session.root, os.path.join(self.session.root, "session")):
            os.chmod(directory, 0o711)
        address = self.session.session_bus
        stranger = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", "-i", "HOME=/",
                    "gdbus", "call", "--address", address, "--dest", "io.github.norvaly.Norvaly", "--object-path",
                    "/io/github/norvaly/Norvaly"]
        for method in (["--method", "io.github.norvaly.Norvaly.Quit"],
                       ["--method", "io.github.norvaly.Norvaly.Pause", "3600"],
                       ["--method", "org.freedesktop.DBus.Properties.Get", "io.github.norvaly.Norvaly", "Status"]):
            result = subprocess.run(stranger + method, capture_output=True, text=True, timeout=30)
            self.assertNotEqual(result.returncode, 0, result.stdout)
            self.assertIn("Only the user running Norvaly may control it", result.stderr)
        self.assertIsNone(self.program.poll(), "another user's Quit did nothing")
        self.assertIn("Not paused\n", self.status())

        # Calls of the wrong shape do nothing either.
        own = ["gdbus", "call", "--address", address, "--dest", "io.github.norvaly.Norvaly", "--object-path",
               "/io/github/norvaly/Norvaly"]
        for method in (["--method", "io.github.norvaly.Norvaly.Pause", "0"],
                       ["--method", "io.github.norvaly.Norvaly.Pause", "'1h'"],
                       ["--method", "io.github.norvaly.Norvaly.Pause", "999999"],
                       ["--method", "io.github.norvaly.Norvaly.Quit", "1"],
                       ["--method", "io.github.norvaly.Norvaly.PowerOff"]):
            result = self.session.run(own + method)
            self.assertNotEqual(result.returncode, 0, (method, result.stdout))
        self.assertIsNone(self.program.poll())
        self.assertIn("Not paused\n", self.status())


class NoInstance(Control):
    def test_commands_with_no_instance(self):
        self.path = self.session.install()
        result = self.norvaly("--status")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, "Norvaly is not running.\n", ""))
        for args in (["--resume"], ["--quit"]):
            result = self.norvaly(*args)
            self.assertEqual((result.returncode, result.stdout), (1, ""))
            self.assertEqual(result.stderr, "norvaly: Norvaly is not running\n")
        for args in (["--frob"], ["--pause", "1w"], ["-display", self.session.display]):
            self.assert_refused(args)
        help_text = self.norvaly("--help")
        self.assertEqual((help_text.returncode, help_text.stderr), (0, ""))
        self.assertIn("--pause DURATION", help_text.stdout)
        version = self.norvaly("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^Norvaly \d+(\.\d+)+\n$")
        self.assertEqual(self.session.windows_of_class("TMainForm"), [], "none of them started the program")
        self.assertTrue(lock_is_free(self.session))

        # --pause starts the program, paused.
        before = local_hhmm(2 * 3600)
        program, _ = self.start("--pause", "2h", name="paused")
        status = self.status()
        self.assertTrue("Paused until %s\n" % before in status or
                        "Paused until %s\n" % local_hhmm(2 * 3600) in status, status)

        # --show starts it too (unpaused: the pause went with the process).
        self.quit_and_check_it_ends(program, lambda: self.norvaly("--quit"))
        program, _ = self.start("--show", name="shown")
        self.assertIn("Not paused\n", self.status())
        self.assertIsNone(program.poll())

    def test_help_readme_and_man_page_name_the_same_options(self):
        self.path = self.session.install()
        help_text = self.norvaly("--help").stdout
        options = set(re.findall(r"(?<![\w-])(--?[a-z]+)", help_text))
        self.assertEqual(options, {"--show", "--pause", "--resume", "--status", "--quit", "-h", "--help",
                                   "--version"})
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        with open(os.path.join(SOURCE, "app", "norvaly.1.in")) as f:
            man = f.read().replace("\\-", "-")
        for option in options:
            self.assertRegex(readme, r"norvaly [^\n]*%s\b" % re.escape(option), option)
            self.assertRegex(man, r"\.(?:B|BR|BI|TP)[^\n]*%s\b" % re.escape(option), option)


class DesktopActions(Control):
    def test_the_menu_entrys_actions_validate_and_run(self):
        self.path = self.session.install()
        with open(os.path.join(SOURCE, "app", "resources", "norvaly.desktop.in")) as f:
            entry = f.read().replace("@NORVALY_EXEC@", self.path).replace("@NORVALY_TRYEXEC@", self.path)
        entry_path = os.path.join(self.session.root, "norvaly.desktop")
        with open(entry_path, "w") as f:
            f.write(entry)
        check = self.session.run(["desktop-file-validate", entry_path])
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))

        groups = {}
        for name, body in re.findall(r"^\[([^\]]+)\]\n((?:[^\[\n][^\n]*\n?)*)", entry, re.M):
            groups[name] = dict(line.split("=", 1) for line in body.splitlines() if "=" in line)
        actions = [a for a in groups["Desktop Entry"]["Actions"].split(";") if a]
        named = {groups["Desktop Action " + a]["Name"]: shlex.split(groups["Desktop Action " + a]["Exec"])
                 for a in actions}
        self.assertEqual(list(named), ["Show settings", "Pause for an hour", "Resume", "Quit"])

        program, window = self.session.start_shown(self, self.path)
        self.session.hide(self, window)
        result = self.session.run(named["Show settings"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(e2e.wait_until(lambda: self.session.is_mapped(window), 10))
        self.assert_paused_for(3600, lambda: self.session.run(named["Pause for an hour"]))
        result = self.session.run(named["Resume"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Not paused\n", self.status())
        self.quit_and_check_it_ends(program, lambda: self.session.run(named["Quit"]))


class PauseAndCountdown(Control):
    def test_a_pause_ends_the_countdown_holds_for_its_length_and_ends_by_itself(self):
        # A period of one minute: its last minute, and so the countdown, begins at once.
        self.path = self.session.install(config="[General]\ntime=1\n")
        program = self.session.start_program(self, self.path)
        self.assertTrue(e2e.wait_until(self.session.countdown_windows, 20), "the countdown came")

        paused_at = time.time()
        self.assert_paused_for(60, lambda: self.norvaly("--pause", "1m"))
        self.assertTrue(e2e.wait_until(lambda: not self.session.countdown_windows(), 10),
                        "the pause ended the countdown as input would")
        # For the whole pause: no countdown, no power-off.
        while time.time() < paused_at + 58:
            self.assertEqual(self.session.countdown_windows(), [], "no countdown while paused")
            time.sleep(0.5)
        self.assertEqual(self.session.power_off_calls(), [])
        # It ends by itself; with nobody back, the one-minute period's countdown comes again.
        self.assertTrue(e2e.wait_until(self.session.countdown_windows, 20), "the countdown came back")
        ended_after = time.time() - paused_at
        print("countdown back %.1f s after the pause began" % ended_after)
        self.assertGreater(ended_after, 59.0)
        self.assertIn("Not paused\n", self.status())
        self.assertEqual(self.session.power_off_calls(), [], "the warning minute starts afresh")
        self.assertIsNone(program.poll())


if __name__ == "__main__":
    e2e.main()
