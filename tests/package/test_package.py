#!/usr/bin/python3
"""The Debian package: scripts/package.sh builds it from a clean copy and lintian passes it; its
files, its conffile and dependencies, one version throughout; and the program unpacked from it
(dpkg-deb -x), started as an unprivileged user or as root with an empty home under the e2e
harness's private desktop, keeps that user's settings in ~/.config/norvaly/config.ini, takes the
administrator's defaults and locks from the package's /etc/xdg/norvaly/config.ini, and never writes
below /usr.

Run as `/usr/bin/python3 -B tests/package/test_package.py [--deb PATH]` (--deb: test a package
built before instead of building one)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import norvaly_e2e as e2e  # noqa: E402

NOBODY = 65534
DEB = None  # --deb PATH

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
EXPECTED_FILES = {
    "etc/xdg/norvaly/config.ini",
    "usr/lib/norvaly/installed",
    "usr/share/metainfo/org.example.norvaly.metainfo.xml",
    "usr/share/norvaly/translations/norvaly_de.qm",
    "usr/share/norvaly/translations/norvaly_es.qm",
    "usr/share/norvaly/translations/norvaly_fr.qm",
    "usr/bin/norvaly",
    "usr/lib/norvaly/norvaly",
    "usr/lib/norvaly/Help.htm",
    "usr/share/applications/norvaly.desktop",
    "usr/share/norvaly/norvaly-autostart.desktop",
    "usr/share/icons/hicolor/scalable/apps/norvaly.svg",
    "usr/share/man/man1/norvaly.1.gz",
    "usr/share/doc/norvaly/changelog.gz",
    "usr/share/doc/norvaly/copyright",
    "usr/share/lintian/overrides/norvaly",
} | {"usr/share/icons/hicolor/%dx%d/apps/norvaly.png" % (s, s) for s in ICON_SIZES}

# What the program links or loads; and what only building or testing it needs.
NEEDED = {"libqt6widgets6", "qt6-qpa-plugins", "libmpg123-0", "libasound2", "libxss1", "libdbus-1-3"}
TEST_ONLY = {"xvfb", "xdotool", "trayer", "python3", "python3-dbusmock", "dbus-x11", "sox", "ffmpeg", "sway",
             "googletest", "lintian", "debhelper"}


def files_below(root):
    found = set()
    for directory, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(directory, d))]:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def files_below_at_unpack(test):
    return test.unpacked


def read(path):
    with open(path) as f:
        return f.read()


WORK = None
BUILD_OUTPUT = ""


def setUpModule():
    """Builds the package once for every test here, unless --deb names one."""
    global WORK, DEB, BUILD_OUTPUT
    WORK = tempfile.mkdtemp(prefix="norvaly-package-test-")
    if DEB:
        return
    started = time.monotonic()
    result = subprocess.run([os.path.join(SOURCE, "scripts", "package.sh"), os.path.join(WORK, "out")],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1800)
    print("package.sh took %.1f s" % (time.monotonic() - started), file=sys.stderr)
    BUILD_OUTPUT = result.stdout + result.stderr
    if "== lintian" in result.stdout:
        print(result.stdout[result.stdout.index("== lintian"):], file=sys.stderr, end="")
    if result.returncode != 0:
        raise AssertionError("scripts/package.sh failed:\n" + BUILD_OUTPUT)
    DEB = result.stdout.strip().splitlines()[-1]


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Package(unittest.TestCase):
    def setUp(self):
        self.deb = DEB
        self.work = tempfile.mkdtemp(dir=WORK)
        self.build_output = BUILD_OUTPUT

    def test_is_named_by_version_and_architecture_and_lintian_is_clean(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        self.assertRegex(os.path.basename(self.deb), r"^norvaly_[0-9][^_]*_%s\.deb$" % re.escape(arch))
        result = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        tags = [line for line in (result.stdout + self.build_output).splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual(tags, [], "every lintian error and warning is fixed or overridden")

    def test_holds_the_program_and_its_desktop_files_only(self):
        root = os.path.join(self.work, "files")
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        self.assertEqual(files_below(root), EXPECTED_FILES)
        self.assertEqual(os.readlink(os.path.join(root, "usr/bin/norvaly")), "../lib/norvaly/norvaly")
        self.assertTrue(os.access(os.path.join(root, "usr/lib/norvaly/norvaly"), os.X_OK))
        for entry in ("usr/share/applications/norvaly.desktop", "usr/share/norvaly/norvaly-autostart.desktop"):
            text = read(os.path.join(root, entry))
            self.assertIn("\nExec=/usr/bin/norvaly\n", text, entry)
            check = subprocess.run(["desktop-file-validate", os.path.join(root, entry)], capture_output=True,
                                   text=True)
            self.assertEqual((check.returncode, check.stdout), (0, ""), entry)
        self.assertIn("\nNoDisplay=true\n", read(os.path.join(root, "usr/share/norvaly/norvaly-autostart.desktop")))
        # The software centres' entry validates and names the menu entry the package holds.
        metainfo = os.path.join(root, "usr/share/metainfo/org.example.norvaly.metainfo.xml")
        check = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo], capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', read(metainfo)).group(1)
        self.assertTrue(os.path.isfile(os.path.join(root, "usr/share/applications", launchable)), launchable)

    def test_ships_the_administrators_file_as_a_conffile_that_purge_removes(self):
        control = os.path.join(self.work, "control")
        subprocess.run(["dpkg-deb", "-e", self.deb, control], check=True)
        self.assertEqual(read(os.path.join(control, "conffiles")).split(), ["/etc/xdg/norvaly/config.ini"])
        # Installed into a root of its own with a dpkg database of its own, then purged.
        root = os.path.join(self.work, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        for d in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, d))
        open(os.path.join(admin, "status"), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-depends", "--force-script-chrootless",
                "--force-not-root"]
        subprocess.run(dpkg + ["-i", self.deb], check=True, capture_output=True)
        conffile = os.path.join(root, "etc/xdg/norvaly/config.ini")
        text = read(conffile)
        for key in ("time=30", "showhint=1", "showicon=1", "enablesound=0", "loop=0", "filepath=", "volumelevel=0"):
            self.assertIn("\n#" + key + "\n", text, "every key shown commented with its default")
        self.assertNotRegex(text, r"(?m)^[a-z]+=", "nothing set")
        subprocess.run(dpkg + ["--purge", "norvaly"], check=True, capture_output=True)
        self.assertFalse(os.path.exists(conffile))
        self.assertFalse(os.path.exists(os.path.join(root, "usr/lib/norvaly")))

    def test_shows_the_packages_version_everywhere(self):
        version = subprocess.run(["dpkg-deb", "-f", self.deb, "Version"], capture_output=True, text=True,
                                 check=True).stdout.strip().split("-")[0]
        root = os.path.join(self.work, "files")
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        self.assertIn("<p>Version %s</p>" % version, read(os.path.join(root, "usr/lib/norvaly/Help.htm")))
        man = subprocess.run(["zcat", os.path.join(root, "usr/share/man/man1/norvaly.1.gz")], capture_output=True,
                             text=True, check=True).stdout
        self.assertIn('"Norvaly %s"' % version, man.splitlines()[0])
        with open(os.path.join(root, "usr/lib/norvaly/norvaly"), "rb") as f:
            self.assertIn(b"\0" + version.encode() + b"\0", f.read(), "the About page's version")

    def test_depends_on_what_the_program_needs_and_nothing_for_testing(self):
        fields = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends", "Recommends"], capture_output=True,
                                text=True, check=True).stdout
        names = set(re.findall(r"(?:^|[,|:]\s*)([a-z0-9][a-z0-9.+-]+)", fields, re.M)) - {"Depends", "Recommends"}
        self.assertLessEqual(NEEDED, names, fields)
        self.assertEqual({n for n in names if n in TEST_ONLY or n.endswith("-dev")}, set(), fields)


class InstalledForEveryone(unittest.TestCase):
    """The unpacked program, whose directory its user may not write."""

    def setUp(self):
        self.deb = DEB
        if os.geteuid() == 0 and not shutil.which("setpriv"):
            self.skipTest("as root, setpriv is needed to run as another user")
        self.session = e2e.Session()
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        # The other user reaches the harness's buses and files through its directories.
        for d in (self.session.root, os.path.join(self.session.root, "session"),
                  os.path.join(self.session.root, "system")):
            os.chmod(d, 0o711)
        self.root = os.path.join(self.session.root, "pkgroot")
        subprocess.run(["dpkg-deb", "-x", self.deb, self.root], check=True)
        self.program_dir = os.path.join(self.root, "usr/lib/norvaly")
        os.chmod(self.program_dir, 0o555)  # as a non-root tester: not writable either
        self.command = os.path.join(self.root, "usr/bin/norvaly")
        self.unpacked = files_below(self.root)

    def user_dir(self, name):
        path = os.path.join(self.session.root, name)
        os.mkdir(path, 0o700)
        if os.geteuid() == 0:
            os.chown(path, NOBODY, NOBODY)
        return path

    def admin_file(self, text):
        """Replaces the package's /etc/xdg/norvaly/config.ini, as an administrator would."""
        with open(os.path.join(self.root, "etc/xdg/norvaly/config.ini"), "w") as f:
            f.write(text)

    def run_and_press_ok(self, home, runtime, as_root=False, while_shown=None):
        """Starts the packaged command as the user, calls `while_shown` once the window is up, presses
        OK, waits for the user's file to be written, and ends the program."""
        argv = [self.command]
        if os.geteuid() == 0 and not as_root:
            argv = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--pdeathsig",
                    "TERM"] + argv
        log = os.path.join(self.session.root, "norvaly-%d.log" % len(self.session.processes))
        own = os.path.join(home, ".config/norvaly/config.ini")
        before = read(own) if os.path.exists(own) else None
        env = self.session.env(HOME=home, XDG_RUNTIME_DIR=runtime,
                               XDG_CONFIG_DIRS=os.path.join(self.root, "etc/xdg"))
        program = self.session.spawn("norvaly", argv, env=env, cwd=home, log=log)
        windows = self.session.wait_for_window("TMainForm")
        self.assertEqual(len(windows), 1, read(log))
        self.session.assert_private_system_bus(program.pid)
        self.assertTrue(e2e.wait_until(lambda: self.session.is_mapped(windows[0]), 10), read(log))
        if while_shown:
            while_shown()
        # OK sits at 175,231 (75 x 25) of the 435 x 297 window, stretched evenly to fit its captions.
        shell = self.session.xdotool("getwindowgeometry", "--shell", str(windows[0])).stdout
        geometry = dict(line.split("=", 1) for line in shell.split())
        scale = int(geometry["WIDTH"]) / 435.0
        self.session.xdotool("mousemove", "0", "0")  # --sync waits for a move: leave the spot of a last OK
        click = self.session.xdotool("mousemove", "--sync", str(int(geometry["X"]) + int(212.5 * scale)),
                                     str(int(geometry["Y"]) + int(243.5 * scale)), "click", "1")
        self.assertEqual(click.returncode, 0, click.stderr)
        # "enablesound" is locked in none of these tests, so each OK writes it.
        written = e2e.wait_until(lambda: os.path.exists(own) and "enablesound" in read(own) and read(own) != before,
                                 10, 0.1)
        self.assertTrue(written, "OK wrote the user's own file\n" + read(log))
        self.assertTrue(e2e.wait_until(lambda: not self.session.is_mapped(windows[0]), 10), "OK hid the window")
        self.assertIsNone(program.poll(), read(log))
        self.session.stop(program)
        self.assertFalse(self.session.windows_of_class("TMainForm"))
        return read(own)

    def test_keeps_each_users_settings_in_their_config_folder(self):
        home = self.user_dir("home-a")
        runtime = self.user_dir("runtime-a")
        shipped = files_below(self.program_dir)

        saved = self.run_and_press_ok(home, runtime)
        self.assertIn("time=30", saved, "the defaults, with no file anywhere")
        self.assertEqual(files_below(home), {".config/norvaly/config.ini"})
        for folder in (".config", ".config/norvaly"):
            self.assertEqual(os.stat(os.path.join(home, folder)).st_mode & 0o777, 0o700, folder)
        self.assertEqual(os.stat(os.path.join(home, ".config/norvaly/config.ini")).st_uid,
                         NOBODY if os.geteuid() == 0 else os.geteuid())

        # The next start reads it: a period the list does not offer is kept and written back (OK also
        # writes "enablesound", which tells that it has saved).
        own = os.path.join(home, ".config/norvaly/config.ini")
        with open(own, "w") as f:
            f.write("[General]\ntime=7\n")
        self.assertIn("time=7", self.run_and_press_ok(home, runtime), "the user's file was read")
        self.assertEqual(files_below(self.program_dir), shipped, "nothing written beside the program")

    def test_the_administrators_defaults_reach_a_new_user_and_locks_hold(self):
        self.admin_file("[General]\ntime=7\nshowhint=0\nshowicon=1\n[sound]\nloop=1\n[lock]\nshowhint=1\nshowicon=1\n")
        home = self.user_dir("home-c")
        runtime = self.user_dir("runtime-c")
        saved = self.run_and_press_ok(home, runtime)
        self.assertIn("time=7", saved, "the administrator's period reached the new user")
        self.assertNotIn("showhint", saved, "a locked key is not the user's to save")
        self.assertNotIn("loop", saved, "with the sound off, OK leaves the sound's keys to the defaults")

        # The user's own file cannot change a locked key: its "no tray icon" is overruled (the icon
        # docks), the next OK leaves the locked keys out, and the window's controls stay disabled (the
        # widget tests look at them).
        own = os.path.join(home, ".config/norvaly/config.ini")
        with open(own, "w") as f:
            f.write("[General]\ntime=5\nshowhint=1\nshowicon=0\n")
        self.session.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                      "--width", "100", "--height", "24"])

        def icon_docks():
            self.assertTrue(e2e.wait_until(self.session.tray_icon, 10), "the locked tray icon is shown")

        saved = self.run_and_press_ok(home, runtime, while_shown=icon_docks)
        self.assertIn("time=5", saved)
        self.assertIn("showhint=1", saved, "the user's line is left, and read by no one")
        self.assertIn("showicon=0", saved, "the user's line is left, and read by no one")
        self.assertEqual(files_below(self.root) - files_below_at_unpack(self), set(),
                         "nothing written below the unpacked package")

    def test_roots_ok_writes_roots_own_config_folder(self):
        if os.geteuid() != 0:
            self.skipTest("needs root")
        os.chmod(self.program_dir, 0o755)  # root may write it, and still must not
        home = os.path.join(self.session.root, "root-home")
        os.mkdir(home, 0o700)
        runtime = os.path.join(self.session.root, "root-runtime")
        os.mkdir(runtime, 0o700)
        saved = self.run_and_press_ok(home, runtime, as_root=True)
        self.assertIn("showicon", saved)
        self.assertEqual(files_below(home), {".config/norvaly/config.ini"})
        self.assertEqual(files_below(self.root) - files_below_at_unpack(self), set(), "nothing written below /usr")

    def test_reads_defaults_beside_the_program_until_the_user_has_their_own(self):
        os.chmod(self.program_dir, 0o755)
        with open(os.path.join(self.program_dir, "config.ini"), "w") as f:
            f.write("[General]\ntime=0\n[sound]\nloop=1\nfilepath=/usr/share/sounds/alarm.wav\n")
        os.chmod(self.program_dir, 0o555)
        shipped = {name: read(os.path.join(self.program_dir, name)) for name in ("config.ini", "Help.htm")}
        home = self.user_dir("home-b")

        saved = self.run_and_press_ok(home, self.user_dir("runtime-b"))
        self.assertIn("time=0", saved, "the period of the defaults was read and written back")
        # With the sound off, OK leaves these keys as they were: here the administrator's.
        self.assertIn("filepath=/usr/share/sounds/alarm.wav", saved)
        self.assertIn("loop=1", saved)
        self.assertEqual(files_below(home), {".config/norvaly/config.ini"})
        self.assertEqual(files_below(self.program_dir), set(shipped) | {"norvaly", "installed"})
        for name, text in shipped.items():
            self.assertEqual(read(os.path.join(self.program_dir, name)), text, name)


if __name__ == "__main__":
    if "--deb" in sys.argv:
        at = sys.argv.index("--deb")
        DEB = os.path.abspath(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    unittest.main(verbosity=2)
