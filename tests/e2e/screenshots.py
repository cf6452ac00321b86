#!/usr/bin/python3
"""Takes the README's screenshots from the real program under Xvfb with a window manager
(openbox), by hand, not part of CI: the settings window's General, Sound and About pages and the
countdown window, each cut to its window with the frame the window manager gives it, as PNG files
in OUTDIR.

  /usr/bin/python3 -B tests/e2e/screenshots.py --binary build/default/app/norvaly docs/screenshots"""
import os
import sys
import time

import norvaly_e2e as e2e
from x11_display import x11grab


def geometry(session, window):
    """(x, y, width, height) of a window's inside on the screen."""
    out = session.run(["xwininfo", "-id", str(window)]).stdout
    values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def frame_geometry(session, window):
    """(x, y, width, height) of the window with its frame."""
    x, y, width, height = geometry(session, window)
    out = session.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout
    if "=" not in out:
        return x, y, width, height
    left, right, top, bottom = (int(v) for v in out.split("=", 1)[1].split(","))
    return x - left, y - top, width + left + right, height + top + bottom


def shoot(session, window, path):
    x, y, width, height = frame_geometry(session, window)
    result = session.run(x11grab(session.display, path, "%dx%d" % (width, height), at=(x, y),
                                 output=("-pix_fmt", "rgb24")))
    if result.returncode != 0:
        sys.exit(result.stderr)
    print(path)


def main():
    args = [a for a in sys.argv[1:]]
    binary = args[args.index("--binary") + 1]
    out = os.path.abspath([a for a in args if a not in ("--binary", binary)][0])
    os.makedirs(out, exist_ok=True)
    e2e.BINARY = os.path.abspath(binary)

    # The settings window: a sound chosen, so that the Sound page shows its controls enabled.
    with e2e.Session(window_manager=True) as session:
        path = session.install(config="[General]\ntime=30\n[sound]\nenablesound=1\nloop=1\n"
                                      "filepath=/home/user/Music/alarm.mp3\nvolumelevel=-600\n")
        session.launch(path)
        windows = session.wait_for_window("TMainForm")
        if not windows:
            sys.exit("no settings window:\n" + session.log_of(path))
        window = windows[0]
        time.sleep(1.0)
        session.xdotool("windowactivate", "--sync", str(window))  # the frame as the user sees it
        x, y, width, height = geometry(session, window)
        # A click on the first tab gives the tab bar the focus; the arrow key then turns the page.
        session.xdotool("mousemove", str(x + 30), str(y + 18))
        session.xdotool("click", "1")
        session.xdotool("mousemove", str(x + width - 2), str(y + height - 2))
        for page in ("general", "sound", "about"):
            time.sleep(0.5)
            shoot(session, window, os.path.join(out, "settings-%s.png" % page))
            session.xdotool("key", "Right")

    # The countdown window: with a one-minute period every tick counts as the last minute.
    with e2e.Session(window_manager=True) as session:
        path = session.install(config="[General]\ntime=1\n")
        session.launch(path)
        countdown = session.wait_for_window("TForm2")
        if not countdown:
            sys.exit("no countdown window:\n" + session.log_of(path))
        time.sleep(2.5)
        shoot(session, countdown[0], os.path.join(out, "countdown.png"))


if __name__ == "__main__":
    main()
