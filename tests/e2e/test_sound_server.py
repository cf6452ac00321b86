#!/usr/bin/python3
"""The alarm through a real sound server, as on most desktops: ALSA's default PCM is the `pulse` plugin
in front of a PulseAudio server that the test starts itself, headless, in the session's private runtime
folder, with one null sink at 44.1 kHz whose monitor `parec` records. With a two-minute period the
looped alarm sounds when the last minute begins; an input a few seconds later stops it.

At 44.1 kHz nothing resamples and the recording holds the alarm bit for bit, pass after pass (the
monitor may lose the first milliseconds of a stream). At other rates the server resamples; the
recording must then have no gap: no run of silent frames inside the sound. The sound starts within
0.3 s of the last minute and stops within 0.3 s of the input.

Each case is a test of its own; CTest runs them side by side with the other end-to-end tests."""
import array
import os
import subprocess
import time
import unittest

import norvaly_e2e as e2e

ALSA_PULSE = """pcm.!default { type pulse }
ctl.!default { type pulse }
"""
SINK_RATE = 44100
FRAME_BYTES = 4
SILENT = 4  # |sample| at most this is silence
SHORTEST_GAP = 16  # frames (0.36 ms): a sweep at half scale is never this long near zero


class SoundServer:
    """A PulseAudio server with a null sink `cap`, ended with the session."""

    def __init__(self, session):
        self.session = session
        self.env = session._base_env()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = session.session_bus
        # Both buses are the session's own: a server that may not raise its priority asks RealtimeKit
        # on the system bus, which must not be the machine's. It is not asked to either.
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = session.system_bus
        self.proc = session.spawn("pulseaudio", [
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
            "--realtime=no", "--high-priority=no",
            "-L", "module-null-sink sink_name=cap rate=%d" % SINK_RATE, "-L", "module-native-protocol-unix"],
            env=self.env, log=os.path.join(session.root, "pulseaudio.log"))
        ready = e2e.wait_until(lambda: self.proc.poll() is not None or self._answers(), 20, 0.1)
        if not ready or self.proc.poll() is not None:
            with open(os.path.join(session.root, "pulseaudio.log")) as f:
                raise RuntimeError("the sound server did not come up: " + f.read())
        session.assert_private_system_bus(self.proc.pid)
        session.write_alsa_config(ALSA_PULSE)

    def _answers(self):
        return subprocess.run(["pactl", "info"], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True).returncode == 0

    def record(self):
        """Starts recording the sink's monitor; returns (recorder, path, monotonic time of frame 0)."""
        path = os.path.join(self.session.root, "monitor.raw")
        recorder = self.session.spawn("parec", [
            "parec", "-d", "cap.monitor", "--raw", "--format=s16le", "--rate=%d" % SINK_RATE, "--channels=2",
            "--latency-msec=20", path], env=self.env, log=os.path.join(self.session.root, "parec.log"))
        # Frame 0 is as late as the data allows: the earliest of (now - what has arrived).
        starts = []
        deadline = time.monotonic() + 10
        while len(starts) < 20 and time.monotonic() < deadline:
            size = os.path.getsize(path) if os.path.exists(path) else 0
            now = time.monotonic()
            if size:
                starts.append(now - size / float(SINK_RATE * FRAME_BYTES))
            time.sleep(0.05)
        if not starts:
            raise RuntimeError("the monitor records nothing")
        return recorder, path, min(starts)


def samples_of(path):
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[:len(raw) - len(raw) % FRAME_BYTES])
    return data


def sound_extent(samples):
    """First and last frame with sound, or None."""
    frames = len(samples) // 2
    first = next((i for i in range(frames) if abs(samples[2 * i]) > SILENT or abs(samples[2 * i + 1]) > SILENT),
                 None)
    if first is None:
        return None
    last = next(i for i in range(frames - 1, -1, -1)
                if abs(samples[2 * i]) > SILENT or abs(samples[2 * i + 1]) > SILENT)
    return first, last


def gaps(samples, first, last):
    """Runs of at least SHORTEST_GAP silent frames between first and last: (start, length)."""
    found, run = [], 0
    for i in range(first, last + 1):
        if abs(samples[2 * i]) <= SILENT and abs(samples[2 * i + 1]) <= SILENT:
            run += 1
        else:
            if run >= SHORTEST_GAP:
                found.append((i - run, run))
            run = 0
    return found


def common_prefix(a, b):
    """Length of the longest common prefix of two byte strings."""
    low, high = 0, min(len(a), len(b))
    while low < high:
        mid = (low + high + 1) // 2
        if a[:mid] == b[:mid]:
            low = mid
        else:
            high = mid - 1
    return low


def sweep(path, rate, channels, seconds=2):
    tones = ["sine", "300-1200"] + (["sine", "500-2000"] if channels == 2 else [])
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", path, "synth", str(seconds)]
                   + tones + ["vol", "0.5"], check=True)


class SoundServerAlarm(unittest.TestCase):
    def play_and_stop(self, rate, channels, exact):
        with e2e.Session() as session:
            server = SoundServer(session)
            alarm = os.path.join(session.root, "alarm.wav")
            sweep(alarm, rate, channels)
            path = session.install(config="[General]\ntime=2\n[sound]\nenablesound=1\nloop=1\nfilepath=%s\n"
                                   % alarm)
            program = session.start_program(self, path)

            # Taken before the input, so the measured delays err on the long side.
            last_input = time.monotonic()
            session.xdotool("mousemove", "100", "100")
            time.sleep(max(0.0, last_input + 56 - time.monotonic()))
            recorder, capture, frame0 = server.record()
            time.sleep(max(0.0, last_input + 66.5 - time.monotonic()))
            back = time.monotonic()
            session.xdotool("mousemove", "300", "300")
            time.sleep(1.5)
            session.stop(recorder)
            self.assertIsNone(program.poll(), session.log_of(path))
            self.assertEqual(session.power_off_calls(), [])

            samples = samples_of(capture)
            extent = sound_extent(samples)
            self.assertIsNotNone(extent, "the alarm was heard")
            first, last = extent
            started = frame0 + first / float(SINK_RATE) - (last_input + 60)
            stopped = frame0 + last / float(SINK_RATE) - back
            found = gaps(samples, first, last)
            print("%d Hz, %d channel(s): sound %.3f s after the last minute began, stopped %.3f s after the "
                  "input; %d gap(s) in %.2f s%s" % (
                      rate, channels, started, stopped, len(found), (last - first) / float(SINK_RATE),
                      (", longest %d frames" % max(n for _, n in found)) if found else ""))
            self.assertLess(started, 0.3)
            self.assertGreater(started, -0.05, "silent during the first minute")
            self.assertLess(stopped, 0.3)
            self.assertEqual(found, [], "silent runs (frame, length) inside the sound")

            if exact:
                # Away from the first milliseconds, every frame is the alarm's: pass after pass, each an
                # exact copy from the alarm's first frame on, with nothing between them.
                pcm = e2e.wav_data(alarm)
                heard = samples.tobytes()[(first + SINK_RATE // 200) * FRAME_BYTES:(last + 1) * FRAME_BYTES]
                source = pcm.find(heard[:256 * FRAME_BYTES])
                self.assertGreaterEqual(source, 0, "the start of the sound is in the alarm")
                passes, pos = [], 0
                while pos < len(heard):
                    length = common_prefix(heard[pos:], pcm[source:])
                    length -= length % FRAME_BYTES
                    self.assertGreater(length, 0, "%.4f s into the sound is not the alarm's next frame"
                                       % (pos / float(FRAME_BYTES * SINK_RATE)))
                    passes.append(length // FRAME_BYTES)
                    pos, source = pos + length, 0
                print("passes of %s frames; the alarm has %d" % (passes, len(pcm) // FRAME_BYTES))
                self.assertGreaterEqual(len(passes), 3, "more than two passes")
                # Every pass between the first (cut by the monitor's start) and the last (cut by the
                # stop) is the whole alarm: nothing is lost at a seam.
                for n in passes[1:-1]:
                    self.assertEqual(n, len(pcm) // FRAME_BYTES, "a whole pass at every seam")

    def test_44k_stereo_bit_exact(self):
        self.play_and_stop(44100, 2, exact=True)

    def test_48k_stereo_without_gaps(self):
        self.play_and_stop(48000, 2, exact=False)

    def test_22k_mono_without_gaps(self):
        self.play_and_stop(22050, 1, exact=False)


if __name__ == "__main__":
    e2e.main()
