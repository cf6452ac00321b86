#!/usr/bin/env bash
# Makes short alarm sounds into OUTDIR, for the alarm player's widget and end-to-end tests:
#   alarm.wav    1 s, 16-bit stereo, 44.1 kHz: a sweep per channel, so every sample differs and a
#                shifted or repeated block shows
#   alarm2s.wav  the same sweep over 2 s
#   alarm.mp3    alarm.wav through lame at 128 kbit/s
#   alarm.mp3.ref.raw  mpg123's decode of alarm.mp3 (16-bit little-endian, what the player should play)
#   alarm-mp3.wav  alarm.wav as MPEG Layer-3 inside a WAV file
#   make_alarms.sh OUTDIR
set -euo pipefail

out=${1:?usage: make_alarms.sh OUTDIR}
mkdir -p "$out"

sweep() {  # seconds file
  sox -n -r 44100 -c 2 -b 16 "$2" synth "$1" sine 300-1200 sine 500-2000 vol 0.5
}

sweep 1 "$out/alarm.wav"
sweep 2 "$out/alarm2s.wav"
lame --quiet -b 128 "$out/alarm.wav" "$out/alarm.mp3"
mpg123 -q -e s16 -s "$out/alarm.mp3" > "$out/alarm.mp3.ref.raw"
ffmpeg -nostdin -loglevel error -y -i "$out/alarm.wav" -c:a libmp3lame -b:a 128k -f wav "$out/alarm-mp3.wav"
