#!/usr/bin/python3
"""The settings window for a screen reader, over AT-SPI (at-spi2-core's bus launcher on the session
bus, Qt's bridge switched on with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1): its controls have names, the
boxes are labelled by their labels, the links are links, and the tab list names the page shown."""
import json
import os
import subprocess
import unittest

import norvaly_e2e as e2e

# Run in a process of its own, so that pyatspi finds the session's accessibility bus: prints the
# window's accessible tree as JSON, [role, name, [relations], [children]] per object.
TREE = r'''
import json, pyatspi
def node(a):
    relations = []
    for r in a.getRelationSet():
        kind = str(r.getRelationType()).split()[1].replace("ATSPI_RELATION_", "")
        relations += [[kind, r.getTarget(i).name] for i in range(r.getNTargets())]
    return [a.getRoleName(), a.name, relations, [node(a.getChildAtIndex(i)) for i in range(a.childCount)]]
desktop = pyatspi.Registry.getDesktop(0)
print(json.dumps([node(app) for app in desktop if app is not None and app.name == "Norvaly"]))
'''


def flatten(tree):
    for role, name, relations, children in tree:
        yield role, name, relations
        yield from flatten(children)


class SettingsAccessibility(unittest.TestCase):
    def test_controls_have_names_and_the_tab_list_names_the_page(self):
        with e2e.Session(window_manager=True) as session:
            env = session.env(NO_AT_BRIDGE=None)
            session.spawn("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                          env=env, log=os.path.join(session.root, "at-spi.log"))
            import dbus
            bus = dbus.bus.BusConnection(session.session_bus)
            self.assertTrue(e2e.wait_until(lambda: bus.name_has_owner("org.a11y.Bus"), 10),
                            "the accessibility bus is up")
            path = session.install(config="[General]\ntime=30\n")
            program = session.launch(path, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE=None)
            windows = session.wait_for_window("TMainForm")
            self.assertEqual(len(windows), 1, session.log_of(path))
            session.assert_private_system_bus(program.pid)
            window = windows[0]
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))

            def objects():
                result = subprocess.run(["/usr/bin/python3", "-c", TREE], env=env, capture_output=True, text=True,
                                        timeout=60)
                return list(flatten(json.loads(result.stdout))) if result.returncode == 0 else []

            def tab_list():
                return next((name for role, name, _ in objects() if role == "page tab list"), None)
            self.assertEqual(e2e.wait_until(tab_list, 20), "General", "the tab list names the page shown")
            found = objects()
            named = {(role, name) for role, name, _ in found}
            for expected in (("text", "Sound file"), ("slider", "Set volume level"),
                             ("link", "WebSite:  https://norvaly.example.org"),
                             ("link", "Support Email:  support@norvaly.example.org"),
                             ("push button", "OK"), ("push button", "Cancel"), ("push button", "Help"),
                             ("check box", "Enable sound alarm"), ("page tab", "Sound")):
                self.assertIn(expected, named)
            # The period list is named by its entry, as lists are; its label says what it is for.
            combo = [relations for role, _, relations in found if role == "combo box"]
            self.assertEqual(len(combo), 1)
            self.assertIn(["LABELLED_BY", "Power off:"], combo[0])
            for role, name, relations in found:
                if role in ("text", "slider", "link", "push button", "check box", "combo box", "page tab"):
                    self.assertTrue(name, "a %s without a name" % role)

            # The user turns to the next page: the tab list says so.
            session.xdotool("key", "Right")
            self.assertEqual(e2e.wait_until(lambda: tab_list() == "Sound" and "Sound", 10), "Sound")
            self.assertIsNone(program.poll(), session.log_of(path))


if __name__ == "__main__":
    e2e.main()
