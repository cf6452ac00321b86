"""What the program plays, through ALSA's `file` PCM over the null PCM: the default device writes
every sample to a file (or, with a target starting with "|", to a command's standard input). The
alarm sounds the tests play are made by tests/app/make_alarms.sh."""
import glob
import os
import subprocess
import time

import norvaly_e2e as e2e

MAKE_ALARMS = os.path.join(e2e.HERE, "..", "app", "make_alarms.sh")


def file_pcm(target, truncate=True):
    """An ALSA configuration whose default device writes raw samples to `target`; without
    truncation, every run of the sound output gets a file of its own (out.raw, out.raw.0001, ...)."""
    return ("pcm.!default {\n  type file\n  slave { pcm { type null } }\n  file \"%s\"\n  format \"raw\"\n%s}\n"
            % (target, "" if truncate else "  truncate false\n"))


def make_alarms(session):
    """The alarm sounds in a folder of the session; its path."""
    sounds = os.path.join(session.root, "sounds")
    subprocess.run(["bash", MAKE_ALARMS, sounds], check=True)
    return sounds


class Capture:
    """What the program played: one file per run of the sound output."""

    def __init__(self, session):
        self.dir = os.path.join(session.root, "capture")
        os.makedirs(self.dir)
        self.base = os.path.join(self.dir, "out.raw")
        session.write_alsa_config(file_pcm(self.base, truncate=False))

    def files(self):
        return sorted(glob.glob(self.base + "*"))

    def size(self):
        return sum(os.path.getsize(f) for f in self.files())

    def runs_holding(self, samples):
        """The runs whose capture holds `samples` whole."""
        found = []
        for name in self.files():
            with open(name, "rb") as f:
                if samples in f.read():
                    found.append(name)
        return found

    def wait_still(self, settle=1.0, timeout=10.0):
        """Waits until the capture has not grown for `settle` seconds; returns when it last grew."""
        deadline = time.monotonic() + timeout
        last = (len(self.files()), self.size())
        changed = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            now = (len(self.files()), self.size())
            if now != last:
                last, changed = now, time.monotonic()
            elif time.monotonic() - changed >= settle:
                return changed
        return None
