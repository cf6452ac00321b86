#!/usr/bin/env bash
# Sets up, builds and starts Norvaly.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target norvaly

if [ -z "${DISPLAY:-}" ]; then
  echo "norvaly: no X display (DISPLAY is not set); start it from an X11 desktop session." >&2
  exit 1
fi
exec build/default/app/norvaly
