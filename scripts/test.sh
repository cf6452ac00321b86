#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, widget and end-to-end tests under
# ASan+UBSan, the Debian package, the thread tests under TSan, and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

echo "== ASan+UBSan build: unit, widget and end-to-end tests"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$((jobs > 4 ? jobs : 4))"

echo "== Debian package: build, lintian, the unpacked program as an unprivileged user"
/usr/bin/python3 -B tests/package/test_package.py

echo "== TSan build: audio and platform tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  echo "== Fuzz targets, bounded"
  scripts/fuzz.sh "${NORVALY_FUZZ_SECONDS:-60}"
fi
