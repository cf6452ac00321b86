#!/usr/bin/env bash
# Builds the fuzz preset's targets and runs every fuzz target for N seconds ($1, default 60) from its
# seed corpus, all targets at the same time. A target lives in fuzz/NAME/ as the executable fuzz_NAME
# with its seeds in fuzz/NAME/corpus/. New corpus entries, logs and crash artifacts go to build/fuzz/
# only; a crash fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

names=()
for dir in fuzz/*/; do
  [ -f "$dir/CMakeLists.txt" ] && names+=("$(basename "$dir")")
done
[ ${#names[@]} -gt 0 ] || exit 0

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${names[@]/#/fuzz_}"

pids=()
for name in "${names[@]}"; do
  work=build/fuzz/corpus/$name
  artifacts=build/fuzz/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  seeds=()
  [ -d "fuzz/$name/corpus" ] && seeds=("fuzz/$name/corpus")
  echo "== fuzz_$name for ${seconds}s"
  build/fuzz/fuzz/$name/fuzz_$name -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "${seeds[@]}" >"build/fuzz/fuzz_$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "build/fuzz/fuzz_$name.log" | awk '{print $2}') runs, no failure"
  else
    echo "fuzz_$name failed; the end of its log:"
    tail -n 60 "build/fuzz/fuzz_$name.log"
    status=1
  fi
done
exit $status
