#!/usr/bin/python3
"""The windows as a user meets them, mostly under a window manager (openbox): the countdown
window leaves the keyboard with the window the user types into (also with no window manager),
a request to minimise it neither hides it nor restarts its count, Alt+S on the visible
settings window hides and shows it in place, a path typed into Browse's dialog and saved with a
click on OK reaches config.ini, the window offers neither maximising nor resizing, and a sound
file whose name is not UTF-8 plays in Preview and is saved unchanged."""
import os
import re
import struct
import time
import unittest
import wave

import norvaly_e2e as e2e
from alsa_capture import Capture


def write_wav(path, seconds=0.5, rate=22050):
    """A mono 16-bit tone."""
    import math
    frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                      for i in range(int(seconds * rate)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


class Windows(unittest.TestCase):
    # ---- helpers ------------------------------------------------------------------------------

    def start(self, session, config, name="norvaly"):
        path = session.install(config=config) if isinstance(config, str) else self.install_bytes(session, config)
        program, window = session.start_shown(self, path, name)
        return path, program, window

    def install_bytes(self, session, config):
        path = session.install()
        with open(os.path.join(os.path.dirname(path), "config.ini"), "wb") as f:
            f.write(config)
        return path

    def config_of(self, path):
        with open(os.path.join(os.path.dirname(path), "config.ini"), "rb") as f:
            return f.read()

    def active(self, session):
        out = session.xdotool("getactivewindow").stdout.strip()
        return int(out) if out.isdigit() else None

    def focus(self, session):
        out = session.xdotool("getwindowfocus", "-f").stdout.strip()
        return int(out) if out.isdigit() else None

    def top_level(self, session, window):
        """The child of the root that holds `window` (its frame under a window manager)."""
        while True:
            out = session.run(["xwininfo", "-tree", "-id", str(window)]).stdout
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
            if "(the root window)" in out.split("Parent window id:", 1)[1].splitlines()[0]:
                return window
            window = parent

    def user_window(self, session, window_manager):
        """A large xev window, over the middle of the screen, that logs the keys it gets; it has the
        keyboard."""
        log = os.path.join(session.root, "xev.log")
        session.spawn("xev", ["xev", "-name", "userwin", "-geometry", "1000x700+0+0", "-event", "keyboard"], log=log)
        found = e2e.wait_until(lambda: session.xdotool("search", "--name", "^userwin$").stdout.split(), 10, 0.1)
        self.assertTrue(found, "the user's window came")
        window = int(found[0])
        self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 10))
        if window_manager:
            session.xdotool("windowactivate", "--sync", str(window))
            self.assertTrue(e2e.wait_until(lambda: self.active(session) == window, 5), "the user's window is active")
        else:
            session.xdotool("windowfocus", "--sync", str(window))
        self.assertTrue(e2e.wait_until(lambda: self.focus(session) == window, 5), "the user's window has the keyboard")
        return window, log

    def keys_logged(self, log):
        with open(log) as f:
            return re.findall(r"KeyPress event.*?\(keysym 0x[0-9a-f]+, (\w+)\)", f.read(), re.S)

    def click(self, session, x, y):
        session.xdotool("mousemove", str(x), str(y))
        session.xdotool("click", "1")

    def show_sound_page(self, session, window):
        """A click on the first tab gives the tab bar the keyboard; the arrow turns to Sound."""
        x, y, width, height = session.geometry(window)
        self.click(session, x + 30, y + 18)
        time.sleep(0.3)
        general = session.settled_pixels(window)
        session.xdotool("key", "Right")
        self.assertTrue(e2e.wait_until(lambda: session.settled_pixels(window) not in (None, general), 10),
                        "the Sound page is shown")

    def grab(self, session, window):
        """The window's pixels as raw RGB bytes."""
        pixels = session.pixels(window)
        self.assertTrue(pixels)
        return pixels

    # ---- the countdown window and the keyboard ------------------------------------------------

    def countdown_leaves_the_keyboard(self, window_manager):
        with e2e.Session(window_manager=window_manager) as session:
            path, program, main = self.start(session, "[General]\ntime=2\n")
            session.hide(self, main)
            user, log = self.user_window(session, window_manager)
            last_input = session.user_input(100, 100)  # over the user's window

            windows = e2e.wait_until(session.countdown_windows, last_input + 75 - time.time(), 0.2)
            self.assertEqual(len(windows), 1, "the countdown window came")
            self.assertGreater(time.time() - last_input, 60.0)
            order = session.stacking_order()
            self.assertLess(order.index(self.top_level(session, windows[0])), order.index(self.top_level(session, user)),
                            "the countdown window is in front of the user's window, where it is seen")
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                self.assertEqual(self.focus(session), user, "the countdown window took the keyboard")
                if window_manager:
                    self.assertEqual(self.active(session), user, "the countdown window became the active window")
                time.sleep(0.1)

            # Typing brings the user back: the first key removes the countdown window, and every
            # key reaches the user's window, also once the countdown window has gone.
            session.xdotool("key", "--delay", "150", "a", "b", "c")
            self.assertTrue(e2e.wait_until(lambda: not session.countdown_windows(), 3), "the input removed it")
            session.xdotool("key", "--delay", "150", "d", "e", "f")
            self.assertTrue(e2e.wait_until(lambda: len(self.keys_logged(log)) >= 6, 5))
            self.assertEqual(self.keys_logged(log), ["a", "b", "c", "d", "e", "f"])
            self.assertEqual(self.focus(session), user)
            if window_manager:
                self.assertEqual(self.active(session), user)
            self.assertEqual(session.power_off_calls(), [])
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_countdown_leaves_the_keyboard_under_a_window_manager(self):
        self.countdown_leaves_the_keyboard(True)

    def test_countdown_leaves_the_keyboard_without_a_window_manager(self):
        self.countdown_leaves_the_keyboard(False)

    # ---- the countdown window minimised and restored -------------------------------------------

    def test_a_minimise_request_neither_hides_nor_restarts_the_countdown(self):
        with e2e.Session(window_manager=True) as session:
            # With a one-minute period every tick is in the last minute: the countdown comes at once.
            path, program, main = self.start(session, "[General]\ntime=1\n")
            windows = e2e.wait_until(session.countdown_windows, 10, 0.1)
            self.assertEqual(len(windows), 1, session.log_of(path))
            countdown = windows[0]
            session.xdotool("windowmove", "--sync", str(countdown), "40", "500")
            self.assertTrue(e2e.wait_until(lambda: session.geometry(countdown)[:2] == (40, 500), 5))
            where = session.geometry(countdown)

            # What the window shows during its first seconds: 60 (maybe), 59, 58, 57.
            first_seconds = set()
            shown_at = time.monotonic()
            while time.monotonic() < shown_at + 3.5:
                first_seconds.add(self.grab(session, countdown))
            self.assertGreaterEqual(len(first_seconds), 3, "the count moved")

            # The window manager does not manage the countdown: asked to minimise it, it cannot.
            session.xdotool("windowminimize", str(countdown))
            after = set()
            asked_at = time.monotonic()
            while time.monotonic() < asked_at + 2.5:
                self.assertTrue(session.is_mapped(countdown), "the countdown was hidden")
                after.add(self.grab(session, countdown))
            self.assertEqual(session.geometry(countdown), where, "in its place")
            self.assertEqual(session.countdown_windows(), [countdown], "the same window")
            self.assertGreaterEqual(len(after), 2, "still counting")
            self.assertFalse(after & first_seconds, "the count started again")
            self.assertIsNone(program.poll(), session.log_of(path))

    # ---- the settings window ---------------------------------------------------------------------

    def test_alt_s_hides_and_shows_the_visible_window_in_place(self):
        with e2e.Session(window_manager=True) as session:
            path, program, window = self.start(session, "[General]\ntime=30\n")
            self.assertTrue(e2e.wait_until(lambda: self.active(session) == window, 5))
            where = session.geometry(window)
            structure = os.path.join(session.root, "structure.log")
            session.spawn("xev", ["xev", "-id", str(window), "-event", "structure"], log=structure)
            time.sleep(0.5)  # xev has selected the events
            session.xdotool("key", "alt+s")

            def events():
                with open(structure) as f:
                    return re.findall(r"^(UnmapNotify|MapNotify) event", f.read(), re.M)

            self.assertTrue(e2e.wait_until(lambda: events()[:2] == ["UnmapNotify", "MapNotify"], 5),
                            "hidden and shown again: %s" % events())
            self.assertTrue(e2e.wait_until(lambda: session.is_mapped(window), 5))
            self.assertEqual(session.geometry(window), where, "in the same place")
            self.assertTrue(e2e.wait_until(lambda: self.active(session) == window, 5), "in front, with the keyboard")
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_the_window_manager_offers_neither_maximising_nor_resizing(self):
        with e2e.Session(window_manager=True) as session:
            path, program, window = self.start(session, "[General]\ntime=30\n")
            actions = session.run(["xprop", "-id", str(window), "_NET_WM_ALLOWED_ACTIONS"]).stdout
            self.assertIn("_NET_WM_ACTION_CLOSE", actions)
            self.assertIn("_NET_WM_ACTION_MOVE", actions)
            for refused in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"):
                self.assertNotIn(refused, actions)
            size = session.geometry(window)[2:]
            session.xdotool("windowsize", str(window), "900", "700")
            session.run(["xdotool", "windowstate", "--add", "MAXIMIZED_VERT,MAXIMIZED_HORZ", str(window)])
            time.sleep(0.5)
            self.assertEqual(session.geometry(window)[2:], size, "neither resized nor maximised")
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_browse_typed_path_enter_and_ok_save_the_path(self):
        with e2e.Session(window_manager=True) as session:
            music = os.path.join(session.root, "music")
            os.makedirs(music)
            chosen = os.path.join(music, "morning alarm.wav")
            write_wav(chosen)
            path, program, window = self.start(session, "[General]\ntime=30\n[sound]\nenablesound=1\n")
            self.show_sound_page(session, window)
            session.xdotool("key", "alt+b")
            dialog = e2e.wait_until(lambda: self.active(session) not in (None, window) and self.active(session), 10)
            self.assertTrue(dialog, "the file dialog opened")
            time.sleep(0.5)
            session.xdotool("type", "--delay", "30", chosen)
            time.sleep(0.5)  # the name box's completion list is open now
            session.xdotool("key", "Return")
            self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(dialog), 5), "Enter closed the dialog")
            self.assertTrue(e2e.wait_until(lambda: self.active(session) == window, 5))
            # Nothing of the dialog is left on the screen, such as its name box's completion list
            # (which, left over OK, would take the click).
            time.sleep(0.5)
            # Popups are not managed: they sit right under the root, where openbox keeps only its frames.
            self.assertEqual(session.program_windows(program.pid), set(), "a popup of the program is still on the screen")
            session.click_ok(window)
            self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 5), "one click on OK saved and hid")
            self.assertIn(b"filepath=" + chosen.encode() + b"\n", self.config_of(path))
            self.assertIsNone(program.poll(), session.log_of(path))

    def test_a_name_that_is_not_utf8_plays_in_preview_and_is_saved_unchanged(self):
        with e2e.Session(window_manager=True) as session:
            music = os.path.join(session.root, "music").encode()
            os.makedirs(music)
            alarm = os.path.join(music, b"r\xe9veil.wav")  # Latin-1, not UTF-8
            write_wav(alarm.decode("utf-8", "surrogateescape"))
            self.assertTrue(os.path.exists(alarm))
            capture = Capture(session)
            config = b"[General]\ntime=30\n[sound]\nenablesound=1\nfilepath=" + alarm + b"\nvolumelevel=0\n"
            path, program, window = self.start(session, config)
            self.show_sound_page(session, window)
            session.xdotool("key", "alt+p")
            expected = e2e.wav_data(alarm.decode("utf-8", "surrogateescape"))
            self.assertTrue(e2e.wait_until(lambda: capture.runs_holding(expected), 10, 0.2), "Preview played it")
            session.click_ok(window)
            self.assertTrue(e2e.wait_until(lambda: not session.is_mapped(window), 5), "OK saved and hid")
            self.assertIn(b"filepath=" + alarm + b"\n", self.config_of(path))
            self.assertIsNone(program.poll(), session.log_of(path))


if __name__ == "__main__":
    e2e.main()
