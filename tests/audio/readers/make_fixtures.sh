#!/usr/bin/env bash
# Makes the MP3 test fixtures into OUTDIR: short MP3 files from a known signal (mono and stereo,
# 44.1 and 22.05 kHz, with ID3v2, ID3v1 or no tags), MPEG Layer-3 in WAV, and for each the reference
# decode by mpg123 (raw 16-bit native-endian PCM, NAME.ref.raw). For MP3 in WAV the reference is the
# data chunk's frames decoded alone.
#   make_fixtures.sh OUTDIR          the unit-test set
#   make_fixtures.sh --long OUTDIR   3-minute files for the benchmark
set -euo pipefail

long=0
if [ "${1:-}" = "--long" ]; then
  long=1
  shift
fi
out=${1:?usage: make_fixtures.sh [--long] OUTDIR}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A sweep per channel at half scale: every sample differs, so a shifted or dropped block shows.
signal() {  # rate channels seconds file
  if [ "$2" = 2 ]; then
    sox -n -r "$1" -c 2 -b 16 "$4" synth "$3" sine 300-1200 sine 500-2000 vol 0.5
  else
    sox -n -r "$1" -c 1 -b 16 "$4" synth "$3" sine 300-1200 vol 0.5
  fi
}

# The data chunk of a RIFF file, alone.
data_chunk() {  # in.wav out.mp3
  /usr/bin/python3 - "$1" "$2" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
p = 12
while p + 8 <= len(b):
    tag, size = b[p:p+4], struct.unpack('<I', b[p+4:p+8])[0]
    if tag == b'data':
        open(sys.argv[2], 'wb').write(b[p+8:p+8+size])
        break
    p += 8 + size + (size & 1)
PY
}

reference() {  # in.mp3 out.raw
  mpg123 -q -s "$1" > "$2"
}

ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

if [ "$long" = 1 ]; then
  signal 44100 2 180 "$tmp/long.wav"
  lame --quiet -b 128 "$tmp/long.wav" "$out/long.mp3"
  reference "$out/long.mp3" "$out/long.mp3.ref.raw"
  ff -i "$tmp/long.wav" -c:a libmp3lame -b:a 128k -f wav "$out/long_mp3.wav"
  exit 0
fi

signal 44100 2 1.5 "$tmp/st44.wav"
signal 22050 1 1.5 "$tmp/mo22.wav"
signal 22050 2 1.2 "$tmp/st22.wav"
signal 44100 1 1.2 "$tmp/mo44.wav"

# Stereo 44.1 kHz, no tag.
lame --quiet -b 128 "$tmp/st44.wav" "$out/st44.mp3"
# Mono 22.05 kHz with an ID3v2 tag only.
lame --quiet -b 48 --id3v2-only --tt "Wake Up" --ta "The Testers" --tl "Alarms" --ty 2021 --tn 7 \
  --tg Rock --tv "TCOP=2021 Norvaly" "$tmp/mo22.wav" "$out/mo22_v2.mp3"
# Stereo 22.05 kHz with an ID3v1.1 tag only.
lame --quiet -b 64 --id3v1-only --tt "Old Title" --ta "Old Artist" --tl "Old Album" --ty 1999 --tn 3 \
  --tg Blues "$tmp/st22.wav" "$out/st22_v1.mp3"
# Mono 44.1 kHz by ffmpeg, which writes an ID3v2.4 tag.
ff -i "$tmp/mo44.wav" -c:a libmp3lame -b:a 96k -metadata title="Ünïcode Title" -metadata artist="FF Artist" \
  "$out/mo44_ff.mp3"
# The lowest bit rates of MPEG-1 (32 kbit/s) and MPEG-2 (8 kbit/s): the most PCM per byte.
lame --quiet -b 32 --resample 44.1 "$tmp/st44.wav" "$out/low32_st44.mp3"
lame --quiet -b 8 --resample 24 "$tmp/st44.wav" "$out/low8_st24.mp3"
# 1.3 s: a length that hundredths of a second round just below the last frame.
signal 44100 2 1.3 "$tmp/st44_13.wav"
lame --quiet -b 128 "$tmp/st44_13.wav" "$out/st44_13.mp3"
for f in st44 mo22_v2 st22_v1 mo44_ff st44_13; do
  reference "$out/$f.mp3" "$out/$f.mp3.ref.raw"
done
# Free format (bit rate index 0) at 24 kbit/s, MPEG-1: frames smaller than any standard bit rate's.
lame --quiet --freeformat -b 24 --resample 44.1 "$tmp/st44.wav" "$out/ff24_st44.mp3"
reference "$out/ff24_st44.mp3" "$out/ff24_st44.mp3.ref.raw"

# MPEG Layer-3 in WAV (format tag 0x55, fact chunk), stereo 44.1 kHz and mono 22.05 kHz.
ff -i "$tmp/st44.wav" -c:a libmp3lame -b:a 128k -f wav "$out/st44_mp3.wav"
ff -i "$tmp/mo22.wav" -c:a libmp3lame -b:a 48k -f wav "$out/mo22_mp3.wav"
for f in st44_mp3 mo22_mp3; do
  data_chunk "$out/$f.wav" "$tmp/$f.frames.mp3"
  reference "$tmp/$f.frames.mp3" "$out/$f.wav.ref.raw"
done
