#!/usr/bin/env bash
# Makes the seed corpus of the WAV fuzz target: one tiny file of every kind the reader understands
# (160 frames at 8 kHz), from sox and ffmpeg, a few longer ones, plus a few header variants. Run it from anywhere; it
# rewrites fuzz/wav/corpus/.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -rf "$out"
mkdir -p "$out"

sox -R -D -n -r 8000 -b 16 -c 2 "$tmp/sig.wav" synth 0.02 sine 440 pinknoise gain -3
sox -D "$tmp/sig.wav" "$tmp/mono.wav" remix 1

sox -D "$tmp/mono.wav" -b 8 "$out/pcm8_mono.wav"
cp "$tmp/sig.wav" "$out/pcm16_stereo.wav"
sox -D "$tmp/sig.wav" -b 24 "$out/ext_pcm24_sox_stereo.wav"
ffmpeg -nostdin -v error -y -i "$tmp/mono.wav" -c:a pcm_s32le "$out/ext_pcm32_mono.wav"
ffmpeg -nostdin -v error -y -i "$tmp/sig.wav" -c:a pcm_f32le -fflags +bitexact "$out/ext_float32_stereo.wav"
ffmpeg -nostdin -v error -y -i "$tmp/mono.wav" -c:a pcm_f64le -fflags +bitexact "$out/ext_float64_mono.wav"
ffmpeg -nostdin -v error -y -i "$tmp/sig.wav" -c:a pcm_s24le -fflags +bitexact "$out/ext_pcm24_ffmpeg_stereo.wav"
sox -D "$tmp/sig.wav" -e floating-point -b 32 -c 3 "$out/float32_3ch.wav"
sox -D "$tmp/mono.wav" -e floating-point -b 64 "$out/float64_mono.wav"
for ch in mono stereo; do
  src=$tmp/sig.wav
  [ "$ch" = mono ] && src=$tmp/mono.wav
  sox -D "$src" -e ima-adpcm "$out/ima_sox_$ch.wav"
  sox -D "$src" -e ms-adpcm "$out/ms_sox_$ch.wav"
  ffmpeg -nostdin -v error -y -i "$src" -c:a adpcm_ima_wav -block_size 256 "$out/ima_ffmpeg_$ch.wav"
  ffmpeg -nostdin -v error -y -i "$src" -c:a adpcm_ms -block_size 256 "$out/ms_ffmpeg_$ch.wav"
done

# The largest blocks ffmpeg writes (8192 bytes, two blocks of a longer signal): they set where
# libFuzzer starts the lengths of its inputs, which then grow towards -max_len.
sox -R -D -n -r 8000 -b 16 -c 2 "$tmp/long.wav" synth 1.2 sine 440 pinknoise gain -3
ffmpeg -nostdin -v error -y -i "$tmp/long.wav" -c:a adpcm_ima_wav -block_size 8192 "$out/ima_ffmpeg_big_blocks.wav"
ffmpeg -nostdin -v error -y -i "$tmp/long.wav" -c:a adpcm_ms -block_size 8192 "$out/ms_ffmpeg_big_blocks.wav"

# MPEG Layer-3 in WAV (the reader converts it whole while opening); chance mutations rarely find it.
ffmpeg -nostdin -v error -y -i "$tmp/long.wav" -c:a libmp3lame -b:a 16k -fflags +bitexact -f wav "$out/mp3_in_wav.wav"

# Header variants: leading junk, lower-case tags, a zero data size, and a 10 KiB chunk before the
# format that the header scan must read past.
{ printf 'junkjunk'; cat "$out/pcm16_stereo.wav"; } > "$out/leading_junk.wav"
sed -e '1s/RIFF/riff/; 1s/WAVEfmt /wavefmt\x00/' "$out/pcm8_mono.wav" > "$out/lower_case.wav"
python3 - "$out/pcm16_stereo.wav" "$out/zero_data_size.wav" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
i = b.find(b'data')
b[i + 4:i + 8] = b'\0\0\0\0'
open(sys.argv[2], 'wb').write(b)
PY
python3 - "$out/pcm16_stereo.wav" "$out/long_chunk_first.wav" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
chunk = b'LIST' + struct.pack('<I', 10240) + b'\0' * 10240
body = b[12:]
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(chunk) + len(body)) + b'WAVE' + chunk + body)
PY
ls -l "$out"
