#!/usr/bin/env bash
# Makes the seed corpus: the first few frames of small MP3 files (tagged and not, MPEG-1 and MPEG-2) and
# of MPEG Layer-3 in WAV, from the test fixtures' signal.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$here/../../tests/audio/readers/make_fixtures.sh" "$tmp" >/dev/null
mkdir -p "$here/corpus"
for f in st44.mp3 mo22_v2.mp3 st22_v1.mp3 st44_mp3.wav mo22_mp3.wav; do
  head -c 3000 "$tmp/$f" > "$here/corpus/$f"
done
# An ID3v1 tag needs the file's end.
tail -c 1200 "$tmp/st22_v1.mp3" > "$here/corpus/tail_v1.mp3"
