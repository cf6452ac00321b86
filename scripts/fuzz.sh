#!/usr/bin/env bash
# Builds the fuzz preset's targets and runs every fuzz target for N seconds ($1, default 60) from its
# seed corpus, all targets at the same time. A target lives in fuzz/NAME/ as the executable fuzz_NAME
# with its seeds in fuzz/NAME/corpus/. New corpus entries, logs and crash artifacts go to build/fuzz/
# only; a crash fails the script. Inputs reach 64 KiB: the WAV header scan reads about 12 KiB and
# ADPCM blocks reach 64 KiB. The last line per target gives its runs per second.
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
  build/fuzz/fuzz/$name/fuzz_$name -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "${seeds[@]}" >"build/fuzz/fuzz_$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    log=build/fuzz/fuzz_$name.log
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    rate=$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}')
    echo "fuzz_$name: $runs runs ($rate per second), no failure"
  else
    echo "fuzz_$name failed; the end of its log:"
    tail -n 60 "build/fuzz/fuzz_$name.log"
    status=1
  fi
done
# A target that crashed cannot remove its scratch directory (named after its process).
for pid in "${pids[@]}"; do
  rm -rf /dev/shm/norvaly-*fuzz-"$pid" /dev/shm/norvaly-*fuzz-"$pid".*
done
exit $status
