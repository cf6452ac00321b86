#!/usr/bin/env bash
# Makes the ADPCM reference set in DIR ($1): two known signals, each encoded to IMA and MS ADPCM by
# sox and by ffmpeg (mono and stereo), and every encoding decoded to raw 16-bit PCM by sox and ffmpeg.
# Used by the reader's reference comparison test; libsndfile decodes in the test itself.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

# A sweep beside pink noise at moderate level, and a near-full-scale square and sine whose overshoots
# reach the decoders' clamps.
sox -R -D -n -r 22050 -b 16 -c 2 music.wav synth 3 sine 100-8000 pinknoise gain -8
sox -R -D -n -r 22050 -b 16 -c 2 loud.wav synth 2 square 150 sine 3000 gain -0.1

for sig in music loud; do
  sox -D "$sig.wav" "${sig}_mono.wav" remix 1
  for ch in stereo mono; do
    src=$sig.wav
    [ "$ch" = mono ] && src=${sig}_mono.wav
    sox -D "$src" -e ima-adpcm "ima_sox_${sig}_${ch}.wav"
    sox -D "$src" -e ms-adpcm "ms_sox_${sig}_${ch}.wav"
    ffmpeg -nostdin -v error -y -i "$src" -c:a adpcm_ima_wav "ima_ffmpeg_${sig}_${ch}.wav"
    ffmpeg -nostdin -v error -y -i "$src" -c:a adpcm_ms "ms_ffmpeg_${sig}_${ch}.wav"
  done
done

for f in ima_*.wav ms_*.wav; do
  base=${f%.wav}
  sox -D "$f" -t raw -e signed-integer -b 16 -L "$base.sox.raw"
  ffmpeg -nostdin -v error -y -i "$f" -f s16le -c:a pcm_s16le "$base.ffmpeg.raw"
done
