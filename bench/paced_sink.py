#!/usr/bin/python3
"""Reads standard input at BYTES_PER_SECOND and drops it: a file PCM's pipe that takes sound as a
card would, so that a player writing into it is paced. bench/last_minute.sh points ALSA at it."""
import os
import sys
import time

rate = int(sys.argv[1])
start = time.monotonic()
taken = 0
while True:
    # Never more than 20 ms ahead of the clock.
    ahead = taken / rate - (time.monotonic() - start)
    if ahead > 0.02:
        time.sleep(ahead - 0.01)
    chunk = os.read(0, max(1, rate // 50))
    if not chunk:
        break
    taken += len(chunk)
