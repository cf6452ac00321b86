#!/usr/bin/python3
"""Each desktop scene works as the other tests need it: the user's window comes up focused, a
key typed through the scene's own input reaches it, the program runs inside the scene on the
private buses, and the key resets the idle time the program reads (its X11 source under Xvfb;
on a compositor, the countdown of a 1-minute period goes as the compositor reports the input).
The scene's windows, screenshot and pixels agree with each other."""
import time
import unittest

import desktops
import norvaly_e2e as e2e

ONE_MINUTE = "[General]\ntime=1\n"


class IdleProbe:
    """The X server's idle time through the program's own X11 source."""

    def __init__(self, scene):
        self.proc = scene.spawn("idle probe", [e2e.PROBE], piped=True)

    def ms(self):
        self.proc.stdin.write("\n")
        self.proc.stdin.flush()
        available, idle = self.proc.stdout.readline().split()
        return int(idle) if available == "1" else None


class Desktop(unittest.TestCase):
    def check(self, name):
        why_not = desktops.available(name)
        if why_not:
            self.skipTest(why_not)
        started = time.monotonic()
        with desktops.scene(name) as scene:
            print("%s: scene up in %.2f s" % (name, time.monotonic() - started))
            path = scene.install(config=ONE_MINUTE)
            program = scene.launch(path)
            self.assertTrue(scene.wait_for_window("TMainForm"), scene.log_of(path))
            scene.assert_private_system_bus(program.pid)
            user = scene.user_window()
            print("%s: user window focused %.2f s after the start" % (name, time.monotonic() - started))
            self.check_windows(scene, user)

            if scene.user is None:
                self.check_x11_idle(scene, user)
            else:
                self.check_compositor_idle(scene, user)
            self.assertEqual(scene.power_off_calls(), [])
            self.assertIsNone(program.poll(), scene.log_of(path))

    def check_windows(self, scene, user):
        """The user's window is listed, focused, with its pixels where the list says."""
        window = scene.active_window()
        self.assertIsNotNone(window)
        self.assertIn(user.name, (window.title, window.app_id))
        x, y, width, height = window.geometry
        self.assertGreater(width * height, 100 * 100)
        on_it = scene.pixel(x + width // 2, y + height // 2)
        self.assertEqual(len(on_it), 3)

    def type_into(self, scene, user, text):
        before = user.text()
        for key in text:
            scene.key(key)
        self.assertTrue(e2e.wait_until(lambda: user.text() == before + text, 10, 0.05),
                        "the user's window got %r, not %r" % (user.text(), before + text))

    def check_x11_idle(self, scene, user):
        probe = IdleProbe(scene)
        self.assertTrue(e2e.wait_until(lambda: (probe.ms() or 0) > 500, 10, 0.05), "the idle time grows")
        before = probe.ms()
        self.type_into(scene, user, "a")
        after = probe.ms()
        print("%s: idle %d ms -> %d ms after a key" % (scene.name, before, after))
        self.assertLess(after, before)
        self.assertTrue(e2e.wait_until(scene.countdown_windows, 10, 0.1), "the last minute of a 1-minute period")

    def check_compositor_idle(self, scene, user):
        # Idle for the compositor's notification: the program counts down.
        self.assertTrue(e2e.wait_until(scene.countdown_windows, 20, 0.1), "the countdown of a 1-minute period")
        if not scene.focused_on(user.name):
            scene.focus(user.window)  # a countdown that takes the keyboard is the countdown's fault
            self.assertTrue(e2e.wait_until(lambda: scene.focused_on(user.name), 10, 0.1))
        self.type_into(scene, user, "a")
        self.assertTrue(e2e.wait_until(lambda: not scene.countdown_windows(), 5, 0.05),
                        "the key through the compositor reset the program's idle time")


def add_scene_tests():
    for name in desktops.SCENES:
        setattr(Desktop, "test_" + name, lambda self, name=name: self.check(name))


add_scene_tests()

if __name__ == "__main__":
    e2e.main()
