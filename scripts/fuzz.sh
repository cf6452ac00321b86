#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for N seconds each ($1, default 60) from its seed
# corpus. A target lives in fuzz/NAME/ as the executable fuzz_NAME with its seeds in fuzz/NAME/corpus/.
# New corpus entries and crash artifacts go to build/fuzz/ only; a crash fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

status=0
for dir in fuzz/*/; do
  name=$(basename "$dir")
  target=build/fuzz/fuzz/$name/fuzz_$name
  [ -x "$target" ] || continue
  work=build/fuzz/corpus/$name
  artifacts=build/fuzz/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  seeds=()
  [ -d "$dir/corpus" ] && seeds=("$dir/corpus")
  echo "== fuzz_$name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$work" "${seeds[@]}" 2>"build/fuzz/fuzz_$name.log"; then
    echo "fuzz_$name failed; its log:"
    tail -n 60 "build/fuzz/fuzz_$name.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done ' "build/fuzz/fuzz_$name.log" || true
  fi
done
exit $status
