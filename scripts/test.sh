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
ctest --preset asan -LE e2e -j "$jobs"
# The end-to-end tests mostly wait for the program's real clock (idle minutes), so they run side by
# side well beyond the core count; a test that needs more (a whole compositor) says so with its
# PROCESSORS property, which ctest counts against this number.
e2e_jobs=$((jobs * 3 > 12 ? jobs * 3 : 12))
ctest --preset asan -L e2e -j "$((e2e_jobs > 24 ? 24 : e2e_jobs))"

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
