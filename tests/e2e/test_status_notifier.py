#!/usr/bin/python3
"""The tray icon on a StatusNotifier host: headless sway with swaybar's tray. A click there is
`Activate` on the item and a right click `ContextMenu`, called here over the session bus as
swaybar calls them."""
import subprocess
import unittest

import desktops
import norvaly_e2e as e2e

WATCHER = ["--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher"]


class StatusNotifierTray(unittest.TestCase):
    def setUp(self):
        why = desktops.available("sway")
        if why:
            self.skipTest(why)
        # sway reads a block over several lines only.
        self.scene = desktops.scene("sway", config_lines=["bar {", "tray_output *", "}"])
        self.scene.__enter__()
        self.addCleanup(self.scene.close)

    def gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--address", self.scene.session_bus] + list(args),
                              capture_output=True, text=True, timeout=30)

    def watcher_property(self, name):
        result = self.gdbus(*WATCHER, "--method", "org.freedesktop.DBus.Properties.Get",
                            "org.kde.StatusNotifierWatcher", name)
        return result.stdout if result.returncode == 0 else None

    def registered_item(self):
        """(bus name, object path) of the one item swaybar hosts, or None."""
        text = self.watcher_property("RegisteredStatusNotifierItems") or ""
        items = [part.strip(" '") for part in text.strip("()<>,\n[]").split(",") if part.strip(" '[]<>()\n")]
        if len(items) != 1:
            return None
        name, _, path = items[0].partition("/")
        return name, "/" + (path or "StatusNotifierItem")

    def settings_windows(self, program):
        return [w for w in self.scene.windows() if w.pid == program.pid and w.wm_class == "TMainForm"]

    def test_a_click_shows_the_window_and_the_context_request_opens_the_menu(self):
        # Qt docks in a StatusNotifier host only if one is there when the icon is made.
        self.assertTrue(e2e.wait_until(lambda: "true" in (self.watcher_property("IsStatusNotifierHostRegistered")
                                                          or ""), 30), "swaybar hosts a tray")
        path = self.scene.install()
        program = self.scene.launch(path)
        windows = e2e.wait_until(lambda: self.settings_windows(program), 30)
        self.assertTrue(windows, self.scene.log_of(path))
        self.scene.assert_private_system_bus(program.pid)
        name, item = e2e.wait_until(self.registered_item, 20) or (None, None)
        self.assertIsNotNone(name, "the icon docked in swaybar: %s" % self.watcher_property(
            "RegisteredStatusNotifierItems"))

        # Closed, as the user closes it; the tray brings it back.
        self.scene.swaymsg("[con_id=%d] kill" % windows[0].scene_id)
        self.assertTrue(e2e.wait_until(lambda: not self.settings_windows(program), 10), "closing hides it")
        result = self.gdbus("--dest", name, "--object-path", item, "--method", "org.kde.StatusNotifierItem.Activate",
                            "10", "10")
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = e2e.wait_until(lambda: self.settings_windows(program), 10)
        self.assertTrue(shown, "a click on the item showed the settings window")
        self.assertEqual(len(shown), 1)

        before = self.scene.program_windows(program.pid)
        result = self.gdbus("--dest", name, "--object-path", item, "--method",
                            "org.kde.StatusNotifierItem.ContextMenu", "10", "10")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(e2e.wait_until(lambda: self.scene.program_windows(program.pid) - before, 10),
                        "the context request opened the menu")
        self.assertIsNone(program.poll())


if __name__ == "__main__":
    e2e.main()
