#!/usr/bin/python3
"""Soak run of the alarm, by hand (not part of CI): the real program enters and leaves the last
minute CYCLES times with the alarm sounding, in a private desktop (Xvfb, private buses, the fake
logind). The idle time comes from a fake GNOME Mutter on the private session bus, so that a cycle
takes seconds instead of a real idle minute. ALSA's default device is a `file` PCM that captures
every run of the sound output in a file of its own.

Each cycle: Mutter reports 61 s idle with a two-minute period -> the alarm must start (the capture
grows) and the countdown window must come; after HOLD seconds Mutter reports 0.5 s -> the capture
must stop growing and the window must go. The program's resident memory, threads and open files are
sampled after every cycle. A cycle that fails any check is counted and the run goes on; the run
ends after CYCLES cycles or MAX seconds, whichever comes first.

  /usr/bin/python3 -B tests/e2e/soak.py --binary build/default/app/norvaly [--cycles 50]
      [--hold 3] [--max-seconds 600] [--sound mp3|wav]

Use an optimised build without sanitizers for the memory figures."""
import argparse
import os
import sys
import time

import norvaly_e2e as e2e
from alsa_capture import Capture, make_alarms

MUTTER = "org.gnome.Mutter.IdleMonitor"
MUTTER_PATH = "/org/gnome/Mutter/IdleMonitor/Core"


def report_idle(mock, ms):
    mock.AddMethod("", "GetIdletime", "", "t", "ret = %d" % ms)


def process_figures(pid):
    """(resident KiB, threads, open files) of a process."""
    rss = threads = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads, len(os.listdir("/proc/%d/fd" % pid))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--probe")  # accepted for symmetry with the tests
    parser.add_argument("--cycles", type=int, default=50)
    parser.add_argument("--hold", type=float, default=3.0)
    parser.add_argument("--max-seconds", type=float, default=600)
    parser.add_argument("--sound", choices=("mp3", "wav"), default="mp3")
    args = parser.parse_args()
    e2e.BINARY = os.path.abspath(args.binary)

    import dbus
    began = time.monotonic()
    failures = []
    samples = []
    with e2e.Session() as session:
        mutter = session.spawn("fake mutter", [e2e.PYTHON, "-m", "dbusmock", "--session", MUTTER, MUTTER_PATH, MUTTER],
                               log=os.path.join(session.root, "mutter.log"))
        bus = dbus.bus.BusConnection(session.session_bus)
        if not e2e.wait_until(lambda: bus.name_has_owner(MUTTER), 20):
            sys.exit("the fake Mutter did not come up")
        mock = dbus.Interface(bus.get_object(MUTTER, MUTTER_PATH), "org.freedesktop.DBus.Mock")
        report_idle(mock, 500)

        sounds = make_alarms(session)
        capture = Capture(session)
        path = session.install(config="[General]\ntime=2\n[sound]\nenablesound=1\nfilepath=%s\n"
                               % os.path.join(sounds, "alarm." + args.sound))
        program = session.launch(path, XDG_SESSION_TYPE="wayland")
        if not session.wait_for_window("TMainForm"):
            sys.exit("no settings window:\n" + session.log_of(path))
        session.assert_private_system_bus(program.pid)

        def countdown_windows():
            return [w for w in session.windows_of_class("TForm2") if session.is_mapped(w)]

        cycle = 0
        while cycle < args.cycles and time.monotonic() - began < args.max_seconds:
            cycle += 1
            problems = []
            before = (len(capture.files()), capture.size())
            report_idle(mock, 61_000)
            if not e2e.wait_until(lambda: (len(capture.files()), capture.size()) != before, 5, 0.05):
                problems.append("the alarm did not start")
            if not e2e.wait_until(countdown_windows, 5, 0.1):
                problems.append("no countdown window")
            time.sleep(args.hold)
            if not e2e.wait_until(lambda: capture.size() > before[1], 1, 0.05):
                problems.append("nothing was captured")
            report_idle(mock, 500)
            if capture.wait_still(settle=0.6, timeout=5) is None:
                problems.append("the alarm did not stop")
            if not e2e.wait_until(lambda: not countdown_windows(), 3, 0.1):
                problems.append("the countdown window stayed")
            if program.poll() is not None:
                problems.append("the program ended (%s)" % program.returncode)
                failures.append((cycle, problems))
                break
            figures = process_figures(program.pid)
            samples.append(figures)
            if problems:
                failures.append((cycle, problems))
            print("cycle %3d  rss %6d KiB  threads %2d  fds %3d  runs %4d  captured %6.1f MiB  %s"
                  % ((cycle,) + figures + (len(capture.files()), capture.size() / 2**20,
                                           "; ".join(problems) or "ok")), flush=True)

        session.assert_private_system_bus(program.pid)
        calls = session.power_off_calls()

    elapsed = time.monotonic() - began
    print()
    print("cycles %d in %.0f s, failures %d" % (cycle, elapsed, len(failures)))
    for number, problems in failures:
        print("  cycle %d: %s" % (number, "; ".join(problems)))
    if samples:
        print("rss first %d KiB, last %d KiB, max %d KiB; threads first %d, last %d; fds first %d, last %d"
              % (samples[0][0], samples[-1][0], max(s[0] for s in samples), samples[0][1], samples[-1][1],
                 samples[0][2], samples[-1][2]))
    print("power-off requests (fake logind): %d" % len(calls))
    sys.exit(1 if failures or calls else 0)


if __name__ == "__main__":
    main()
