#!/usr/bin/python3
"""Each desktop scene works as the other tests need it: the user's window comes up focused, a
key typed through the scene's own input reaches it, the program runs inside the scene on the
private buses, and the key resets the idle time the program reads (its X11 source under Xvfb,
Mutter's idle monitor on GNOME; on sway and KWin, whose idle protocols only notify, the countdown
of a 1-minute period goes as the compositor reports the input).
The scene's windows, screenshot and pixels agree with each other."""
import time
import unittest

import desktops
import norvaly_e2e as e2e

ONE_MINUTE = "[General]\ntime=1\n"


class Desktop(unittest.TestCase):
    def check(self, name):
        why_not = desktops.available(name)
        if why_not:
            self.skipTest(why_not)
        started = time.monotonic()
        with desktops.scene(name) as scene:
            print("%s: scene up in %.2f s" % (name, time.monotonic() - started))
            if scene.user is not None:
                self.check_xwayland_client(scene)
            path = scene.install(config=ONE_MINUTE)
            program = scene.launch(path)
            main = scene.wait_for_window("TMainForm")
            self.assertTrue(main, scene.log_of(path))
            scene.assert_private_system_bus(program.pid)
            self.check_on_the_output(scene, main[0])
            user = scene.user_window(fullscreen=True)
            print("%s: user window focused %.2f s after the start" % (name, time.monotonic() - started))
            self.check_fullscreen(scene, user)

            if scene.idle_ms() is not None:
                self.check_idle_time(scene, user)
            else:
                self.check_countdown_goes(scene, user)
            self.assertEqual(scene.power_off_calls(), [])
            self.assertIsNone(program.poll(), scene.log_of(path))

    def check_xwayland_client(self, scene):
        """An X11 client through XWayland gets the compositor's keys and pointer too."""
        xuser = scene.user_window(name="xuser", xwayland_window=True)
        self.assertTrue(xuser.window.x11)
        self.type_into(scene, xuser, "x")
        x, y, width, height = xuser.window.geometry
        for at in ((x + 10, y + 20), (x + width // 2, y + height // 2)):
            scene.pointer_to(*at)
            self.assertTrue(e2e.wait_until(lambda: scene.run(["xdotool", "getmouselocation"]).stdout.split()[:2] ==
                                           ["x:%d" % at[0], "y:%d" % at[1]], 10, 0.05), "the pointer at %s,%s" % at)
        scene.stop(xuser.proc)
        self.assertTrue(e2e.wait_until(lambda: not [w for w in scene.windows() if w.title == "xuser"], 10, 0.1))

    def check_on_the_output(self, scene, window):
        """The program's window, cut from a screenshot where the scene says it is, shows its
        painting: not one flat colour (XWayland's own root, a wrong place)."""
        self.assertTrue(e2e.wait_until(lambda: scene.is_mapped(window), 10, 0.1))
        x, y, width, height = scene.geometry_of(window)
        self.assertTrue(any(mx <= x and x + width <= mx + mw and my <= y and y + height <= my + mh
                            for _, mx, my, mw, mh, _ in scene.monitors()), "on a monitor")

        def painted():
            pixels = scene.pixels(window)
            return len({pixels[i:i + 3] for i in range(0, len(pixels), 3)}) > 4
        self.assertTrue(e2e.wait_until(painted, 10, 0.1), "the settings window's painting is on the screenshot")

    def check_fullscreen(self, scene, user):
        """The user's fullscreen window is listed, focused, over a whole monitor."""
        window = scene.active_window()
        self.assertIsNotNone(window)
        self.assertIn(user.name, (window.title, window.app_id))
        self.assertTrue(window.fullscreen)
        self.assertIn(window.geometry, [m[1:5] for m in scene.monitors()])

    def type_into(self, scene, user, text, also=lambda: True):
        """Types `text` through the scene; waits until the user's window has it and `also` has
        been true at least once since."""
        before = user.text()
        for key in text:
            scene.key(key)
        seen = []

        def done():
            if not seen and also():
                seen.append(True)
            return seen and user.text() == before + text
        self.assertTrue(e2e.wait_until(done, 10, 0.02), "the user's window got %r, not %r; %s; windows %s" % (
            user.text(), before + text, "the other sign came" if seen else "the other sign did not come",
            scene.windows()))

    def check_idle_time(self, scene, user):
        """Where the idle time can be read as the program reads it (X11, GNOME)."""
        self.assertTrue(e2e.wait_until(lambda: scene.idle_ms() > 1000, 10, 0.05), "the idle time grows")
        before, read = scene.idle_ms(), time.monotonic()
        self.type_into(scene, user, "a")
        after, waited = scene.idle_ms(), (time.monotonic() - read) * 1000
        print("%s: idle %d ms -> %d ms after a key (%.0f ms later)" % (scene.name, before, after, waited))
        # Without the key it would read before + waited; with it, at most waited.
        self.assertLess(after, waited + before / 2)
        self.assertTrue(e2e.wait_until(scene.countdown_windows, 10, 0.1), "the last minute of a 1-minute period")

    def check_countdown_goes(self, scene, user):
        """Where the compositor only notifies (sway, KWin)."""
        # Idle for the compositor's notification: the program counts down.
        self.assertTrue(e2e.wait_until(scene.countdown_windows, 20, 0.1), "the countdown of a 1-minute period")
        # The compositor reports the key at once; the countdown goes for the second until the
        # program's idle notification fires again. A countdown that takes the keyboard (when it
        # comes, or later on activation) gets the key instead: that is the countdown's fault, not
        # the scene's, so the key is typed again into the user's window, focused again.
        for attempt in range(5):
            if not scene.focused_on(user.name):
                scene.focus(user.window)
                self.assertTrue(e2e.wait_until(lambda: scene.focused_on(user.name), 10, 0.1))
            before = user.text()
            scene.key("a")
            gone = []

            def done():
                if not gone and not scene.countdown_windows():
                    gone.append(True)
                return gone and user.text() == before + "a"
            if e2e.wait_until(done, 3, 0.02):
                return
            print("%s: the key did not reach the user's window (%s)" % (scene.name, scene.active_window()))
        self.fail("a key typed through %s reached the user's window and reset the idle time: %r, windows %s"
                  % (scene.name, user.text(), scene.windows()))


def add_scene_tests():
    for name in desktops.SCENES:
        setattr(Desktop, "test_" + name, lambda self, name=name: self.check(name))


add_scene_tests()

if __name__ == "__main__":
    desktops.take_input_args()
    e2e.main()
