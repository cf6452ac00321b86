#!/usr/bin/python3
"""A gamepad keeps the machine on. This machine's kernel has no uinput, so the gamepad is a FIFO
standing for an event node: the program runs in a mount namespace of its own where /dev (rebuilt
from bind mounts), /run and /sys/class/input have room for a fake device tree that the test fills
through /proc/PID/root, with udev's database entry marking it as a joystick. The gamepad is plugged
in after the start, a button is pressed every 20 s for two one-minute periods without any other
input, then it is unplugged: nothing is asked meanwhile, and power-off comes a period after the
last press. Needs root (CI is)."""
import os
import struct
import time
import unittest

import norvaly_e2e as e2e

CONFIG = "[General]\ntime=1\nshowhint=0\n"
PRESS_EVERY = 20.0
PRESSING_FOR = 125.0  # past two periods

# Runs "$@" with a /dev of its own that has an empty input folder, an empty /run and /sys/class/input.
NAMESPACE = r"""set -e
real=$1; shift
mount --rbind /dev "$real"
mount -t tmpfs -o mode=755 tmpfs /dev
for e in "$real"/* "$real"/.[!.]*; do
  [ -e "$e" ] || [ -L "$e" ] || continue
  n=${e##*/}
  if [ -L "$e" ]; then cp -a "$e" "/dev/$n"
  elif [ -d "$e" ]; then mkdir "/dev/$n"; mount --rbind "$e" "/dev/$n"
  else touch "/dev/$n"; mount --bind "$e" "/dev/$n"; fi
done
mkdir /dev/input
mount -t tmpfs tmpfs /run
mkdir -p /run/udev/data
mount -t tmpfs tmpfs /sys/class/input
exec "$@"
"""

EV_SYN, EV_KEY, BTN_SOUTH = 0, 1, 0x130


def record(type_, code, value):
    """One struct input_event (64-bit: two longs of time, then u16, u16, s32)."""
    return struct.pack("llHHi", 0, 0, type_, code, value)


class FakeGamepad:
    """event0 of the program's own tree, as the kernel and udev would make it."""

    def __init__(self, pid):
        self.root = "/proc/%d/root" % pid
        self.node = self.root + "/dev/input/event0"
        self.entry = self.root + "/run/udev/data/c13:64"
        self.writer = None

    def plug(self):
        os.makedirs(self.root + "/sys/class/input/event0")
        with open(self.root + "/sys/class/input/event0/dev", "w") as f:
            f.write("13:64\n")
        os.mkfifo(self.node, 0o660)
        with open(self.entry + ".tmp", "w") as f:
            f.write("E:ID_INPUT=1\nE:ID_INPUT_JOYSTICK=1\n")
        os.rename(self.entry + ".tmp", self.entry)

    def opened(self):
        """Whether the program reads the node: only then can a writer open it without blocking."""
        try:
            self.writer = os.open(self.node, os.O_WRONLY | os.O_NONBLOCK)
            return True
        except OSError:
            return False

    def press(self):
        os.write(self.writer, record(EV_KEY, BTN_SOUTH, 1) + record(EV_SYN, 0, 0) +
                 record(EV_KEY, BTN_SOUTH, 0) + record(EV_SYN, 0, 0))

    def unplug(self):
        os.close(self.writer)
        os.unlink(self.node)
        os.unlink(self.entry)


class Gamepad(unittest.TestCase):
    def test_presses_keep_the_machine_on_and_unplugging_is_harmless(self):
        if os.geteuid() != 0:
            self.skipTest("a mount namespace needs root")
        with e2e.Session() as session:
            path = session.install(config=CONFIG)
            real_dev = os.path.join(session.root, "real-dev")
            os.mkdir(real_dev)
            program = session.spawn("norvaly", ["unshare", "-m", "--propagation", "private", "sh", "-c", NAMESPACE,
                                                "sh", real_dev, path],
                                    env=session.env(), cwd=os.path.dirname(path),
                                    log=os.path.join(os.path.dirname(path), "norvaly.log"))
            self.assertTrue(session.wait_for_window("TMainForm"), session.log_of(path))
            session.assert_private_system_bus(program.pid)
            last_input = session.user_input(100, 100)

            pad = FakeGamepad(program.pid)
            pad.plug()
            self.assertTrue(e2e.wait_until(pad.opened, 10), "the program opened the gamepad plugged in late")
            print("gamepad opened %.2f s after the last mouse input" % (time.time() - last_input))
            started = time.time()
            last_press = started
            while True:
                pad.press()
                last_press = time.time()
                self.assertEqual(session.power_off_calls(), [], "the gamepad keeps the machine on")
                if last_press + PRESS_EVERY > started + PRESSING_FOR:
                    break
                time.sleep(max(0.0, last_press + PRESS_EVERY - time.time()))
            print("pressed for %.0f s, %.0f s after the last mouse input" % (last_press - started,
                                                                            last_press - last_input))
            self.assertEqual(session.power_off_calls(), [])

            pad.unplug()
            self.assertIsNone(program.poll(), "unplugging is harmless")
            session.expect_power_off_after_a_minute(self, last_press)
            self.assertIsNone(program.poll(), session.log_of(path))
            session.assert_private_system_bus(program.pid)


if __name__ == "__main__":
    e2e.main()
