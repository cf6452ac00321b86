#!/usr/bin/python3
"""The alarm on sound devices that fail during the last minute: ALSA's default device is a `file` PCM
into a pipe whose reader never reads (the write blocks inside the plugin) or has already gone (the
write raises SIGPIPE). The program must neither freeze nor die: after the idle minute the fake logind
on the private system bus records PowerOff(false), and after an input (which stops the sound) the
settings window still answers a close as a window manager sends it (--close-window PATH).

Each case waits out a real idle minute; CTest runs them as separate tests so that they overlap."""
import os
import signal
import time
import unittest

import norvaly_e2e as e2e
from alsa_capture import file_pcm, make_alarms


def children_of(pid):
    """The processes whose parent is `pid` (a pipe PCM's readers are the program's children)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            found.append(int(name))
    return found


class FailingDevice(unittest.TestCase):
    def powers_off_on_time(self, target):
        with e2e.Session() as session:
            sounds = make_alarms(session)
            session.write_alsa_config(file_pcm(target))
            path = session.install(config="[General]\ntime=1\n[sound]\nenablesound=1\nfilepath=%s\n"
                                   % os.path.join(sounds, "alarm.wav"))
            program = session.launch(path)
            try:
                windows = session.wait_for_window("TMainForm")
                self.assertTrue(windows, session.log_of(path))
                window = windows[0]
                self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))
                session.assert_private_system_bus(program.pid)
                last_input = session.user_input(100, 100)

                session.expect_power_off_after_a_minute(self, last_input)
                self.assertIsNone(program.poll(), session.log_of(path))
                session.assert_private_system_bus(program.pid)

                # The user is back: the sound is stopped, and the main thread is free again.
                session.xdotool("mousemove", "300", "300")
                time.sleep(0.5)
                self.assertEqual(session.close_window(window).returncode, 0)
                self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 5),
                                "the window answered the close")
                self.assertIsNone(program.poll(), session.log_of(path))
            finally:
                # The stalled readers were started by the program; they go before it does.
                for pid in children_of(program.pid):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass

    def test_stalled_pipe(self):
        self.powers_off_on_time("|exec /bin/sleep 1000")

    def test_reader_gone(self):
        self.powers_off_on_time("|exec /bin/false")


if __name__ == "__main__":
    e2e.main()
