"""End-to-end harness: runs the real Norvaly binary in a private desktop of its own.

Each Session has a temp directory holding everything: an Xvfb display on a free number, a
private session bus, a private system bus with a fake logind that records calls, HOME and
XDG_RUNTIME_DIR, and copies of the binary (its config.ini lives beside the copy). The
programs get a clean environment that points only there. A session made with
window_manager=True also runs openbox on its display; the others have none. Every process
started is ended by its id when the session closes.

Safety: a power-off request must never reach a real bus. The fake logind refuses to start off
the private bus; `assert_private_system_bus` checks a running program's environment and that
none of its sockets is connected to the machine's system bus.

Run tests as `/usr/bin/python3 -B test_x.py --binary PATH [--probe PATH] [--close-window PATH]`.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from x11_display import X11Display

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, which has dbus-python and dbusmock
REAL_SYSTEM_BUS_SOCKETS = ("/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket")

# Filled from the command line by main().
BINARY = None
PROBE = None
CLOSE_WINDOW = None  # sends WM_DELETE_WINDOW as a window manager would

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{type}</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
"""

# Sound goes nowhere: a self-contained ALSA configuration with a null default device.
ALSA_NULL = "pcm.!default { type null }\n"


def wait_until(predicate, timeout, interval=0.05):
    """Polls `predicate` until it returns something true or `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def take_arg(name):
    """Takes `name VALUE` off the command line; VALUE, or None where it is not given."""
    if name in sys.argv:
        at = sys.argv.index(name)
        value = sys.argv[at + 1]
        del sys.argv[at:at + 2]
        return value
    return None


def wav_data(path):
    """The data chunk of a RIFF/WAVE file."""
    import struct
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if tag == b"data":
            return data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def read_line_from_fd(fd, timeout):
    """Reads one line that a child writes to `fd` (Xvfb's -displayfd, dbus-daemon's
    --print-address)."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no answer on fd %d after %.1f s" % (fd, timeout))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError("child closed fd %d without an answer" % fd)
            data += chunk
    return data.decode().strip()


class Session(X11Display):
    """A private desktop for one test. Use as a context manager."""

    def __init__(self, screen="1024x768x24", xvfb_args=(), login1=True, window_manager=False):
        self.screen = screen
        self.xvfb_args = list(xvfb_args)
        self.want_login1 = login1
        self.want_window_manager = window_manager
        self.processes = []  # (name, Popen), in start order
        self.root = None
        self.display = None
        self.session_bus = None
        self.system_bus = None
        self.login1_log = None

    # ---- life cycle -------------------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="norvaly-e2e-"))
        self.home = self._dir("home")
        self.runtime = self._dir("runtime")
        self.alsa_config = os.path.join(self.root, "asound.conf")
        with open(self.alsa_config, "w") as f:
            f.write(ALSA_NULL)
        self._start_xvfb()
        if self.want_window_manager:
            self._start_window_manager()
        self.session_bus = self._start_bus("session")
        self.system_bus = self._start_bus("system")
        assert self.system_bus == "unix:path=" + os.path.join(self.root, "system", "system_bus_socket")
        if self.want_login1:
            self._start_login1()

    def close(self):
        for name, proc in reversed(self.processes):
            self.stop(proc)
        self.processes = []
        if self.root and os.path.isdir(self.root):
            shutil.rmtree(self.root, ignore_errors=True)

    def stop(self, proc, timeout=5):
        """Ends one process this session started, by its id."""
        if proc.poll() is None:
            try:
                os.kill(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream:
                stream.close()

    def _dir(self, name, mode=0o700):
        path = os.path.join(self.root, name)
        os.makedirs(path, mode=mode)
        os.chmod(path, mode)
        return path

    def spawn(self, name, argv, env=None, pass_fds=(), log=None, piped=False, **kw):
        """Starts a process that the session ends on close, in the programs' environment unless
        `env` is given. `log` takes its output; `piped` gives it text pipes for stdin and stdout."""
        out = open(log, "w") if log else subprocess.DEVNULL
        streams = dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) if piped else dict(
            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        try:
            proc = subprocess.Popen(argv, env=env if env is not None else self.env(), pass_fds=pass_fds, **streams,
                                    **kw)
        finally:
            if log:
                out.close()
        self.processes.append((name, proc))
        return proc

    def _start_xvfb(self):
        r, w = os.pipe()
        try:
            self.spawn("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen, "-nolisten", "tcp",
                                 "-noreset"] + self.xvfb_args,
                        env=self._base_env(), pass_fds=(w,), log=os.path.join(self.root, "xvfb.log"))
            os.close(w)
            w = None
            self.display = ":" + read_line_from_fd(r, 20)
        finally:
            os.close(r)
            if w is not None:
                os.close(w)

    def _start_window_manager(self, argv=("openbox", "--sm-disable"), env=None):
        """A window manager (openbox with its stock configuration by default), ready once it has
        claimed the screen."""
        name = os.path.basename(argv[0])
        log = os.path.join(self.root, name + ".log")
        env = env or dict(self._base_env(), DISPLAY=self.display)
        wm = self.spawn(name, list(argv), env=env, log=log)

        def ready():
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                                 env=env).stdout
            return wm.poll() is not None or "window id" in out

        if not wait_until(ready, 20) or wm.poll() is not None or not self._manages_windows(env):
            raise RuntimeError(name + " did not come up: " + open(log).read())
        return wm

    def _manages_windows(self, env):
        """Whether the window manager manages a new window (sets its WM_STATE). Openbox claims
        the screen before it takes windows, and leaves one mapped in between unmanaged: the probe
        is mapped again until it is managed."""
        probe = self.spawn("window manager probe", ["xev", "-name", "norvaly-wm-probe", "-event", "structure"],
                           env=env)

        def x(*argv):
            return subprocess.run(list(argv), env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=10).stdout
        try:
            found = wait_until(lambda: x("xdotool", "search", "--name", "^norvaly-wm-probe$").split(), 20)
            tries = []

            def managed():
                if "WM_STATE(WM_STATE)" in x("xprop", "-id", found[0], "WM_STATE"):
                    return True
                tries.append(None)
                if len(tries) % 10 == 0:
                    x("xdotool", "windowunmap", "--sync", found[0])
                    x("xdotool", "windowmap", found[0])
                return False
            return bool(found) and wait_until(managed, 20)
        finally:
            self.stop(probe)

    def _start_bus(self, kind):
        directory = self._dir(kind)
        socket = os.path.join(directory, kind + "_bus_socket")
        config = os.path.join(directory, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(type=kind, socket=socket))
        r, w = os.pipe()
        try:
            self.spawn("dbus-daemon " + kind, ["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                                "--print-address=%d" % w],
                        env=self._base_env(), pass_fds=(w,), log=os.path.join(directory, "daemon.log"))
            os.close(w)
            w = None
            address = read_line_from_fd(r, 20)
        finally:
            os.close(r)
            if w is not None:
                os.close(w)
        # The daemon prints its address with a guid; programs get the plain socket address.
        assert address.startswith("unix:path=" + socket), address
        return "unix:path=" + socket

    def _start_login1(self):
        self.login1_log = os.path.join(self.root, "system", "login1.log")
        env = self._base_env()
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        self.login1 = self.spawn("fake login1", [PYTHON, "-B", os.path.join(HERE, "fake_login1.py"), self.root,
                                                  self.login1_log],
                                  env=env, log=os.path.join(self.root, "system", "login1.err"))
        if not wait_until(lambda: self.login1.poll() is not None or self._login1_ready(), 20):
            raise RuntimeError("the fake login1 did not come up")
        if self.login1.poll() is not None:
            raise RuntimeError("the fake login1 refused to start: " +
                               open(os.path.join(self.root, "system", "login1.err")).read())

    def _system_bus_connection(self):
        import dbus
        return dbus.bus.BusConnection(self.system_bus)

    def _login1_ready(self):
        try:
            return self._system_bus_connection().name_has_owner("org.freedesktop.login1")
        except Exception:
            return False

    # ---- environments -----------------------------------------------------------------------

    def _base_env(self):
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "TMPDIR": tempfile.gettempdir()}
        if self.root:
            env["HOME"] = self.home
            env["XDG_RUNTIME_DIR"] = self.runtime
        return env

    def env(self, **extra):
        """The environment of a program under test: nothing of the real desktop reaches it."""
        env = self._base_env()
        env.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.session_bus,
            "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus,
            "ALSA_CONFIG_PATH": self.alsa_config,
            "XDG_SESSION_TYPE": "x11",
            # The administrator's settings of the test's own, never the machine's /etc/xdg.
            "XDG_CONFIG_DIRS": os.path.join(self.root, "xdg"),
            # Qt keeps a few allocations for the life of the process.
            "ASAN_OPTIONS": "detect_leaks=0",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
            "NO_AT_BRIDGE": "1",
        })
        env.update({k: v for k, v in extra.items() if v is not None})
        for k in [k for k, v in extra.items() if v is None]:
            env.pop(k, None)
        return env

    # ---- the program ------------------------------------------------------------------------

    def install(self, binary=None, subdir="app", config=None):
        """Copies the binary into its own directory; `config` is the text of its config.ini."""
        directory = self._dir(subdir, 0o755)
        path = os.path.join(directory, "norvaly")
        shutil.copy2(binary or BINARY, path)
        if config is not None:
            with open(os.path.join(directory, "config.ini"), "w") as f:
                f.write(config)
        return path

    def launch(self, path, name="norvaly", **env):
        """Starts the program at `path`; its output goes to NAME.log beside it."""
        return self.spawn(name, [path], env=self.env(**env), cwd=os.path.dirname(path),
                           log=os.path.join(os.path.dirname(path), name + ".log"))

    def run(self, argv, timeout=30, **env):
        """Runs a command to its end in the session's environment."""
        return subprocess.run(argv, env=self.env(**env), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout)

    def log_of(self, path, name="norvaly"):
        with open(os.path.join(os.path.dirname(path), name + ".log")) as f:
            return f.read()

    def start_program(self, test, path, name="norvaly"):
        """Launches the program at `path` and waits for its settings window; checks that it can
        reach only the private system bus. Returns the process."""
        program = self.launch(path, name)
        test.assertTrue(self.wait_for_window("TMainForm"), self.log_of(path, name))
        self.assert_private_system_bus(program.pid)
        return program

    def start_shown(self, test, path, name="norvaly"):
        """Launches the program at `path` and waits until its one settings window is on the screen;
        checks that it can reach only the private system bus. Returns (process, window)."""
        program = self.launch(path, name)
        windows = self.wait_for_window("TMainForm")
        test.assertEqual(len(windows), 1, self.log_of(path, name))
        self.assert_private_system_bus(program.pid)
        window = windows[0]
        test.assertTrue(wait_until(lambda: self.is_mapped(window), 10))
        return program, window

    def write_alsa_config(self, text):
        """Replaces the programs' ALSA configuration (a null default device at first)."""
        with open(self.alsa_config, "w") as f:
            f.write(text)

    # ---- logind -----------------------------------------------------------------------------

    def login1_calls(self):
        """(time.time() stamp, method, args) of every call the fake logind received, oldest first,
        read from its log: the mock's GetCalls keeps whole seconds only. Boolean arguments come
        back as bools, others as their text."""
        calls = []
        if self.login1_log and os.path.exists(self.login1_log):
            with open(self.login1_log) as f:
                for line in f:
                    stamp, _, rest = line.rstrip("\n").partition(" ")
                    method, *args = rest.split(" ")
                    if method and args[:1] != ["raised:"]:  # a failed call logs a second line
                        calls.append((float(stamp), method,
                                      [{"True": True, "False": False}.get(a, a) for a in args if a]))
        return calls

    def power_off_calls(self):
        """(stamp, args) of each PowerOff call: PowerOff(false) has args [False]."""
        return [(stamp, args) for stamp, method, args in self.login1_calls() if method == "PowerOff"]

    def expect_power_off_after_a_minute(self, test, last_input, quiet_until=None):
        """Checks the power-off of an idle minute that began at `last_input`: nothing is asked until
        `quiet_until` (55 s after it by default), then PowerOff(false) comes more than 60 s after
        it. Returns the calls seen."""
        quiet_until = last_input + 55 if quiet_until is None else quiet_until
        time.sleep(max(0.0, quiet_until - time.time()))
        test.assertEqual(self.power_off_calls(), [], "no request within the minute")
        calls = wait_until(self.power_off_calls, last_input + 85 - time.time(), 0.2)
        test.assertTrue(calls, "power-off was requested")
        first_stamp, args = calls[0]
        print("first PowerOff %.2f s after the last input" % (first_stamp - last_input))
        test.assertGreater(first_stamp - last_input, 60.0)
        test.assertEqual(args, [False], "PowerOff(interactive = false)")
        return calls

    def assert_private_system_bus(self, pid):
        """Fails loudly unless process `pid` can only reach our private system bus."""
        with open("/proc/%d/environ" % pid, "rb") as f:
            env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        address = env.get(b"DBUS_SYSTEM_BUS_ADDRESS", b"").decode()
        if address != self.system_bus:
            raise AssertionError("DANGER: process %d has DBUS_SYSTEM_BUS_ADDRESS=%r, not the private %r"
                                 % (pid, address, self.system_bus))
        connected = real_system_bus_peers() & socket_inodes(pid)
        if connected:
            raise AssertionError("DANGER: process %d is connected to the machine's system bus" % pid)


def socket_inodes(pid):
    inodes = set()
    fd_dir = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(int(target[8:-1]))
    return inodes


def real_system_bus_peers():
    """Socket inodes of the clients connected to the machine's own system bus."""
    out = subprocess.run(["ss", "-xan"], capture_output=True, text=True).stdout
    peers = set()
    for line in out.splitlines()[1:]:
        fields = line.split()
        # Netid State Recv-Q Send-Q Local Port Peer Port
        if len(fields) >= 8 and fields[4] in REAL_SYSTEM_BUS_SOCKETS and fields[7].isdigit():
            peers.add(int(fields[7]))
    return peers


def main():
    """Takes --binary, --probe and --close-window off the command line, then runs unittest."""
    global BINARY, PROBE, CLOSE_WINDOW
    argv = [sys.argv[0]]
    args = iter(sys.argv[1:])
    for arg in args:
        if arg == "--binary":
            BINARY = os.path.abspath(next(args))
        elif arg == "--probe":
            PROBE = os.path.abspath(next(args))
        elif arg == "--close-window":
            CLOSE_WINDOW = os.path.abspath(next(args))
        else:
            argv.append(arg)
    unittest.main(argv=argv, verbosity=2)
