#!/usr/bin/python3
"""The countdown on the desktops people run (desktops.py scenes): with the user's window focused,
ordinary or fullscreen, and no input for a minute, the countdown is on the screen where it says
it is (the screenshot's pixel there is its face, not the user's window), every key typed goes to
the user's window, and the first one ends the countdown. With two monitors, the primary on the
right and the user's window there, it comes on that monitor (under xfwm4). --shots DIR keeps a
screenshot of each row."""
import os
import re
import time
import unittest

import desktops
import norvaly_e2e as e2e

TWO_MINUTES = "[General]\ntime=2\n"  # the countdown after a minute, and input ends it
ONE_MINUTE = "[General]\ntime=1\n"  # every tick with any idle time is in the last minute: at once
FACE = (0xef, 0xef, 0xef)           # the button face of Qt's default palette
SHOTS = None


class CountdownOnDesktops(unittest.TestCase):
    def start(self, scene, config=TWO_MINUTES):
        path = scene.install(config=config)
        program = scene.launch(path)
        # Shown, so that it does not take the keyboard from the user's window that comes next.
        self.assertTrue(e2e.wait_until(lambda: scene.shown_windows_of_class("TMainForm"), 30, 0.1),
                        scene.log_of(path))
        scene.assert_private_system_bus(program.pid)
        return path, program

    def countdown(self, scene, timeout=20, path=None):
        """The one countdown window once it is mapped."""
        found = e2e.wait_until(scene.countdown_windows, timeout, 0.1)
        self.assertEqual(len(found), 1, "one countdown window" + ("\n" + scene.log_of(path) if path else ""))
        return found[0]

    def check_hints(self, scene, countdown, what):
        """What the countdown asks of the window manager: never the keyboard; managed, kept above,
        on every workspace, out of task bars and pagers, and not to be resized; or not managed."""
        props = scene.run(["xprop", "-id", str(countdown), "WM_PROTOCOLS", "WM_HINTS", "_NET_WM_STATE",
                           "_NET_WM_ALLOWED_ACTIONS"]).stdout
        self.assertNotIn("WM_TAKE_FOCUS", props, what)
        self.assertIn("Client accepts input or input focus: False", props, what)
        if "Override Redirect State: yes" in scene.run(["xwininfo", "-id", str(countdown)]).stdout:
            return "override-redirect"
        for state in ("ABOVE", "STICKY", "SKIP_TASKBAR", "SKIP_PAGER"):
            self.assertIn("_NET_WM_STATE_" + state, props, what)
        for action in ("MAXIMIZE_HORZ", "MAXIMIZE_VERT", "FULLSCREEN", "RESIZE"):
            self.assertNotIn("_NET_WM_ACTION_" + action, props, what)
        return "managed"

    def x_focus(self, scene):
        """The X server's keyboard focus (XWayland's, on a compositor)."""
        out = scene.run(["xdotool", "getwindowfocus", "-f"]).stdout.strip()
        return int(out) if out.isdigit() else None

    def type_key(self, scene, user, key, attempts=5):
        """Types `key` through the scene and waits until the user's window got it. A compositor's
        virtual keyboard on a busy machine now and then drops a key before any window gets it (a
        terminal just started most often); the countdown is shown not to have it by the X focus, so
        there the key is typed again."""
        before = user.text()
        for attempt in range(1 if scene.user is None else attempts):
            scene.key(key)
            if e2e.wait_until(lambda: user.text()[len(before):].startswith(key), 1.5 if scene.user else 10, 0.05):
                if attempt:
                    print("%s: %r typed %d times" % (scene.name, key, attempt + 1))
                return
        self.fail("the user's window got %r, not %r: %s; countdown %s, X focus %s" % (
            user.text()[len(before):], key, scene.windows(), scene.countdown_windows(), self.x_focus(scene)))

    def check_seen_and_leaves_the_keys(self, scene, user, countdown, what):
        x, y, width, height = scene.geometry_of(countdown)
        # Below the line of text, in the middle: the face, if the countdown is on top there (once a
        # compositor has drawn its first frame).
        seen = e2e.wait_until(lambda: scene.pixel(x + width // 2, y + height - 4) == FACE, 3, 0.1)
        self.assertTrue(seen, "%s: the countdown is seen over the user's window at %d,%d %dx%d: %s" % (
            what, x, y, width, height, scene.pixel(x + width // 2, y + height - 4)))
        self.assertTrue(scene.focused_on(user.name), "%s: the user's window keeps the keyboard" % what)
        # (A compositor that gave it the keyboard anyway gets it back as the countdown maps again.)
        self.assertTrue(e2e.wait_until(lambda: self.x_focus(scene) != countdown, 3, 0.05),
                        "%s: the countdown keeps the X focus" % what)
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            scene.screenshot(os.path.join(SHOTS, "countdown-%s-%s.png" % (scene.name, what)))
        before = user.text()
        self.type_key(scene, user, "a")
        self.assertTrue(e2e.wait_until(lambda: countdown not in scene.countdown_windows(), 5, 0.05),
                        "%s: the input ended the countdown" % what)
        self.type_key(scene, user, "b")
        # Both keys arrived there (a compositor on a busy machine may repeat one).
        self.assertTrue(re.fullmatch("a+b+", user.text()[len(before):]), user.text()[len(before):])
        self.assertTrue(scene.focused_on(user.name), "%s: the user's window has the keyboard" % what)

    def check(self, name, fullscreen):
        why_not = desktops.available(name)
        if why_not:
            self.skipTest(why_not)
        what = "fullscreen" if fullscreen else "ordinary"
        with desktops.scene(name) as scene:
            path, program = self.start(scene)
            user = scene.user_window(fullscreen=fullscreen)
            # A terminal's log is made as the program that reads the keys starts.
            self.assertTrue(e2e.wait_until(lambda: os.path.exists(user.log), 20, 0.05), "the user's window reads keys")
            self.type_key(scene, user, "z", attempts=10)  # the user's last input, before any countdown
            last_input = time.monotonic()
            countdown = self.countdown(scene, 80, path)
            print("%s, %s: the countdown %.1f s after the last input, %s" % (
                name, what, time.monotonic() - last_input, self.check_hints(scene, countdown, what)))
            self.check_seen_and_leaves_the_keys(scene, user, countdown, what)
            self.assertEqual(scene.power_off_calls(), [])
            self.assertIsNone(program.poll(), scene.log_of(path))

    def test_two_monitors_the_one_the_user_is_at(self):
        with desktops.scene("xfwm4", monitors=2) as scene:
            path, program = self.start(scene)
            user = scene.user_window()
            name, mx, my, mwidth, mheight, primary = scene.monitors()[1]
            self.assertTrue(primary, "the right one is the primary")
            scene.run(["wmctrl", "-i", "-r", str(user.window.id), "-e", "0,%d,100,-1,-1" % (mx + 200)])
            # Most of it: xfwm4 places the frame a little off what was asked.
            on_the_right = lambda: [w for w in scene.windows() if w.title == user.name and w.x + w.width // 2 > mx]
            self.assertTrue(e2e.wait_until(on_the_right, 5, 0.05), "the user's window is on the right: %s" % scene.windows())
            self.assertTrue(e2e.wait_until(lambda: scene.focused_on(user.name), 5, 0.05))
            scene.key("z")  # the user's last input
            countdown = self.countdown(scene, 80, path)
            x, y, width, height = scene.geometry_of(countdown)
            self.assertGreaterEqual(x, mx, "on the right-hand monitor")
            self.assertLessEqual(x + width, mx + mwidth)
            self.assertLessEqual(abs(x + width // 2 - (mx + mwidth // 2)), 1, "centred on it")
            self.assertTrue(e2e.wait_until(lambda: scene.pixel(x + width // 2, y + height - 4) == FACE, 3, 0.1))
            if SHOTS:
                os.makedirs(SHOTS, exist_ok=True)
                scene.screenshot(os.path.join(SHOTS, "countdown-two-monitors.png"))
            self.assertIsNone(program.poll(), scene.log_of(path))


def add_scene_tests():
    for name in desktops.SCENES:
        if name != "none":
            for kind, fullscreen in (("ordinary", False), ("fullscreen", True)):
                setattr(CountdownOnDesktops, "test_%s_%s" % (name, kind),
                        lambda self, name=name, fullscreen=fullscreen: self.check(name, fullscreen))


add_scene_tests()

if __name__ == "__main__":
    SHOTS = e2e.take_arg("--shots")
    desktops.take_input_args()
    e2e.main()
