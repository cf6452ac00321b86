#!/usr/bin/python3
"""The real program with a config.ini that is not what it seems, one kind per row: a FIFO, a link to
/dev/zero, a 5 MB file, a file the user may not read, a read-only file, and a link into another folder.

Every row checks that the window comes up and answers (closing hides it, Alt+S shows it again), and
that nothing asks logind to power off. A file that cannot be read brings an error box at start, and
OK then fails with a box too, leaving the file as it was; the read-only file is read but OK fails and
leaves it unchanged; through the link OK writes the link's target and the link stays.

Run one row: test_settings_file_peers.py --binary PATH --close-window PATH SettingsFilePeers.test_fifo
"""
import os
import stat
import time
import unittest

import norvaly_e2e as e2e

NOBODY = 65534
NEVER = "[General]\ntime=0\n"  # a file that asks never to power off


def snapshot(path):
    """What a write must not change: the kind, identity and mode of the file, and its bytes when it
    is a regular file."""
    st = os.lstat(path)
    content = None
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            content = f.read()
    return (stat.S_IFMT(st.st_mode), st.st_ino, stat.S_IMODE(st.st_mode), content)


# ---- the rows: each makes config.ini in the program's directory ---------------------------------

def make_fifo(session, directory, config):
    os.mkfifo(config, 0o600)


def make_dev_zero_link(session, directory, config):
    os.symlink("/dev/zero", config)


def make_five_megabytes(session, directory, config):
    with open(config, "w") as f:
        f.write(NEVER + "\n" * (5 << 20))


def make_unreadable(session, directory, config):
    # Root reads every file, so the program runs as nobody, and the file belongs to root, mode 0600.
    # The folder is nobody's, so the settings are kept beside the program and not in nobody's own.
    make_unreadable_defaults(session, directory, config)
    os.chown(directory, NOBODY, NOBODY)


def make_unreadable_defaults(session, directory, config):
    # The same file in a folder nobody may not write: an administrator's defaults that cannot be read.
    with open(config, "w") as f:
        f.write(NEVER)
    os.chmod(config, 0o600)


def make_read_only(session, directory, config):
    with open(config, "w") as f:
        f.write(NEVER)
    os.chmod(config, 0o444)


def make_link_to_dotfiles(session, directory, config):
    dotfiles = os.path.join(session.root, "dotfiles")
    os.makedirs(dotfiles)
    with open(os.path.join(dotfiles, "norvaly.ini"), "w") as f:
        f.write(NEVER)
    os.chmod(os.path.join(dotfiles, "norvaly.ini"), 0o640)
    os.symlink("../dotfiles/norvaly.ini", config)


# name, make, readable (no box at start), as nobody, what OK does ("fails" or "writes")
ROWS = [
    ("fifo", make_fifo, False, False, "fails"),
    ("dev_zero_link", make_dev_zero_link, False, False, "fails"),
    ("five_megabytes", make_five_megabytes, False, False, "fails"),
    ("unreadable", make_unreadable, False, True, "fails"),
    ("unreadable_defaults", make_unreadable_defaults, False, True, "writes own"),
    ("read_only", make_read_only, True, False, "fails"),
    ("link_to_dotfiles", make_link_to_dotfiles, True, False, "writes"),
]


class SettingsFilePeers(unittest.TestCase):
    # ---- the window ------------------------------------------------------------------------

    def boxes(self, session):
        """The program's visible message boxes: their title is the bare product name (the settings
        window's has a trailing blank)."""
        found = session.run(["xdotool", "search", "--onlyvisible", "--name", "^Norvaly$"]).stdout.split()
        return [int(w) for w in found]

    def dismiss(self, session, box):
        # No window manager gives the box the focus: the pointer goes into it and it takes the focus.
        x, y, w, h = session.geometry(box)
        session.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        session.xdotool("windowfocus", "--sync", str(box))
        session.xdotool("key", "Return")
        self.assertTrue(e2e.wait_until(lambda: box not in self.boxes(session), 10), "the box went away")

    def assert_answers(self, session, window):
        session.hide(self, window, "closing hid the window")
        session.xdotool("key", "alt+s")
        self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "Alt+S showed the window")

    # ---- one row ---------------------------------------------------------------------------

    def launch_as_nobody(self, session, path):
        # Nobody must reach the program, the display's sockets and the buses, and needs its own
        # HOME and runtime directory.
        for directory in (session.root, os.path.join(session.root, "session"), os.path.join(session.root, "system")):
            os.chmod(directory, 0o711)
        home = os.path.join(session.root, "nobody-home")
        runtime = os.path.join(session.root, "nobody-runtime")
        for directory in (home, runtime):
            os.makedirs(directory, mode=0o700)
            os.chown(directory, NOBODY, NOBODY)
        env = session.env(HOME=home, XDG_RUNTIME_DIR=runtime)
        return session.spawn("norvaly", ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                                         path], env=env, cwd=os.path.dirname(path),
                             log=os.path.join(runtime, "norvaly.log"))

    def run_row(self, make, readable, as_nobody, ok):
        with e2e.Session() as session:
            path = session.install()
            directory = os.path.dirname(path)
            config = os.path.join(directory, "config.ini")
            make(session, directory, config)
            before = snapshot(config)
            started = time.monotonic()
            program = self.launch_as_nobody(session, path) if as_nobody else session.launch(path)
            windows = session.wait_for_window("TMainForm", 20)
            self.assertEqual(len(windows), 1, "the window came up")
            window = windows[0]
            session.assert_private_system_bus(program.pid)
            if not readable:
                # The box comes while the window is being shown for the first time; the window
                # appears once it is answered.
                box = e2e.wait_until(lambda: self.boxes(session), 10)
                self.assertTrue(box, "an unreadable file is reported at start")
                print("error box %.2f s after the start" % (time.monotonic() - started))
                self.dismiss(session, box[0])
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10), "the window is shown")
            if readable:
                time.sleep(0.5)
                self.assertEqual(self.boxes(session), [], "a readable file brings no box")
            self.assertIsNone(program.poll(), "the program runs on")
            self.assert_answers(session, window)

            session.click_ok(window)
            if ok == "fails":
                box = e2e.wait_until(lambda: self.boxes(session), 10)
                self.assertTrue(box, "OK reports the failed write")
                self.assertTrue(session.is_mapped(window), "the window stays open")
                self.dismiss(session, box[0])
                self.assertEqual(snapshot(config), before, "the file is as it was")
            elif ok == "writes own":
                # The defaults stay as they were; what the window shows goes to the user's own file.
                own = os.path.join(session.root, "nobody-home", ".config", "norvaly", "config.ini")
                self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 10), "OK hid the window")
                self.assertEqual(self.boxes(session), [])
                self.assertEqual(snapshot(config), before, "the defaults are as they were")
                self.assertTrue(os.path.isfile(own), "OK wrote the user's own file")
                self.assertEqual(os.stat(own).st_uid, NOBODY)
            else:
                self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 10), "OK hid the window")
                self.assertEqual(self.boxes(session), [])
                self.assertTrue(os.path.islink(config), "the link stays a link")
                target = os.path.join(session.root, "dotfiles", "norvaly.ini")
                with open(target) as f:
                    # "Never" was read through the link and is written back through it.
                    self.assertEqual(f.read(), NEVER + "showhint=1\nshowicon=1\n[sound]\nenablesound=0\n")
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640, "the target keeps its mode")
                self.assertEqual(sorted(os.listdir(os.path.dirname(target))), ["norvaly.ini"], "no temporary left")

            self.assertIsNone(program.poll(), "the program runs on")
            self.assertEqual(session.power_off_calls(), [], "nothing asked for a power-off")


def add_rows():
    for name, make, readable, as_nobody, ok in ROWS:
        def test(self, make=make, readable=readable, as_nobody=as_nobody, ok=ok):
            self.run_row(make, readable, as_nobody, ok)
        test.__name__ = "test_" + name
        setattr(SettingsFilePeers, test.__name__, test)


add_rows()

if __name__ == "__main__":
    e2e.main()
