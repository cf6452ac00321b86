#!/usr/bin/python3
"""An idle inhibitor that starts after the compositor's idle notification has fired (on sway and
KWin that notification then sends no "resumed" for input, and a new one never idles): with the
countdown of a 1-minute period already up, `swaymsg inhibit_idle open` or a real mpv playing a
generated video natively on Wayland takes the inhibitor while the user types every 2 s through the
compositor's own input. The countdown goes, nothing is asked for three periods (the last seconds of
them without input, so that the hold is seen to be the inhibitor's); once the inhibitor ends,
PowerOff comes a whole period and its warning later."""
import os
import subprocess
import time
import unittest

import desktops
import norvaly_e2e as e2e

CONFIG = "[General]\ntime=1\n"
HELD_S = 180  # three periods
TYPE_EVERY_S = 2.0
QUIET_S = 6  # the end of the hold, without input


def inhibiting(tree):
    """Whether any view in sway's tree inhibits idleness now."""
    if tree.get("inhibit_idle"):
        return True
    return any(inhibiting(child) for key in ("nodes", "floating_nodes") for child in tree.get(key, []))


class SwaymsgInhibitor:
    name = "swaymsg"

    def __init__(self, scene, user):
        self.scene, self.user = scene, user

    def start(self):
        self.scene.focus(self.user.window)
        self.scene.swaymsg("inhibit_idle open")

    def active(self):
        return inhibiting(self.scene.tree())

    def stop(self):
        self.scene.focus(self.user.window)
        self.scene.swaymsg("inhibit_idle none")


class MpvInhibitor:
    name = "mpv"

    def __init__(self, scene, user):
        self.scene, self.user = scene, user
        self.video = os.path.join(scene.root, "film.mkv")
        made = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=4", "-c:v", "mpeg4", "-c:a", "pcm_s16le", self.video],
                              capture_output=True, text=True)
        assert made.returncode == 0, made.stderr
        os.chmod(self.video, 0o644)
        self.proc = None

    def start(self):
        self.proc = self.scene.spawn("mpv", ["mpv", "--vo=wlshm", "--ao=null", "--loop-file=inf",
                                             "--no-input-default-bindings", "--really-quiet", self.video],
                                     log=self.scene.log_path("mpv"))

    def active(self):
        # sway shows a view's inhibitor in its tree; KWin shows nothing: the player is up and playing.
        if isinstance(self.scene, desktops.SwayScene):
            return inhibiting(self.scene.tree())
        return any(w.app_id == "mpv" for w in self.scene.windows())

    def stop(self):
        self.scene.stop(self.proc)


class LateInhibitor(unittest.TestCase):
    def check(self, scene_name, make_inhibitor):
        why_not = desktops.available(scene_name)
        if why_not:
            self.skipTest(why_not)
        with desktops.scene(scene_name) as scene:
            user = scene.user_window()
            inhibitor = make_inhibitor(scene, user)
            path = scene.install(config=CONFIG)
            program = scene.launch(path)
            self.assertTrue(scene.wait_for_window("TMainForm"), scene.log_of(path))
            scene.assert_private_system_bus(program.pid)
            if not scene.focused_on(user.name):
                scene.focus(user.window)

            # The notification has fired and been confirmed: the countdown is up.
            self.assertTrue(e2e.wait_until(scene.countdown_windows, 30, 0.1), "the countdown of an idle minute")
            inhibitor.start()
            self.assertTrue(e2e.wait_until(inhibitor.active, 20, 0.2), "the inhibitor is in place")
            began = time.time()
            print("%s/%s: inhibitor active" % (scene_name, inhibitor.name))

            def typing_until(deadline, check):
                next_key = time.time()
                while time.time() < deadline:
                    if time.time() >= next_key:
                        scene.key("a")
                        next_key += TYPE_EVERY_S
                    check()
                    time.sleep(0.2)

            # The countdown goes once the check finds the inhibitor, while the user types.
            gone = []

            def countdown_goes():
                if not gone and not scene.countdown_windows():
                    gone.append(time.time())
            typing_until(began + 10, countdown_goes)
            self.assertTrue(gone, "the countdown went under the inhibitor")
            print("%s/%s: countdown gone %.2f s after the inhibitor began" % (scene_name, inhibitor.name,
                                                                             gone[0] - began))

            def quiet():
                self.assertEqual(scene.countdown_windows(), [], "no countdown while inhibited")
                self.assertEqual(scene.power_off_calls(), [], "no power-off while inhibited")
            typing_until(began + HELD_S - QUIET_S, quiet)
            # The hold is the inhibitor's, not the typing's: without input a 1-minute period would
            # count down within about two seconds.
            quiet_from = time.time()
            while time.time() < quiet_from + QUIET_S:
                quiet()
                time.sleep(0.2)
            self.assertIsNone(program.poll(), scene.log_of(path))

            # The film ends and the user leaves: the inhibitor holds until some moment after this one.
            stopping = time.time()
            inhibitor.stop()
            self.assertTrue(e2e.wait_until(lambda: not inhibitor.active(), 10, 0.2), "the inhibitor ended")
            scene.expect_power_off_after_a_minute(self, stopping)
            scene.assert_private_system_bus(program.pid)

    def test_sway_swaymsg(self):
        self.check("sway", SwaymsgInhibitor)

    def test_sway_mpv(self):
        self.check("sway", MpvInhibitor)

    def test_kwin_mpv(self):
        self.check("kwin", MpvInhibitor)


if __name__ == "__main__":
    desktops.take_input_args()
    e2e.main()
