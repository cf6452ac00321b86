#!/usr/bin/python3
"""The session layer's idle time under a real X server: it grows while nobody touches the
keyboard or mouse, drops when someone does, and reads 0 where it cannot be measured."""
import time
import unittest

import norvaly_e2e as e2e


class Probe:
    def __init__(self, session):
        self.proc = session.spawn("idle probe", [e2e.PROBE], piped=True)

    def read(self):
        self.proc.stdin.write("\n")
        self.proc.stdin.flush()
        available, idle = self.proc.stdout.readline().split()
        return available == "1", int(idle)


class IdleSource(unittest.TestCase):
    def test_idle_time_grows_and_input_resets_it(self):
        with e2e.Session(login1=False) as session:
            probe = Probe(session)
            available, first = probe.read()
            self.assertTrue(available)
            time.sleep(1.5)
            _, later = probe.read()
            print("idle %d ms, 1.5 s later %d ms" % (first, later))
            self.assertGreaterEqual(later - first, 1400)

            for action in (["mousemove", "200", "300"], ["key", "shift"]):
                time.sleep(1.0)
                _, before = probe.read()
                session.xdotool(*action)
                _, after = probe.read()
                print("%s: idle %d ms -> %d ms" % (action[0], before, after))
                self.assertGreaterEqual(before, 900)
                self.assertLess(after, min(before, 800), "the input reset the idle time")

    def test_without_the_screen_saver_extension_idle_reads_zero(self):
        with e2e.Session(login1=False, xvfb_args=["-extension", "MIT-SCREEN-SAVER"]) as session:
            probe = Probe(session)
            time.sleep(0.3)
            self.assertEqual(probe.read(), (False, 0))


if __name__ == "__main__":
    e2e.main()
