#!/usr/bin/env bash
# Renders the program's icon from icons/norvaly.svg into the PNG sizes that the tray, the windows and the
# desktop's icon theme use. The PNGs are committed, so building needs no SVG renderer; run this only after
# changing the drawing (needs rsvg-convert from Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"

for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png --output "norvaly-$size.png" norvaly.svg
done
