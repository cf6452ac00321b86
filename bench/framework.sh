#!/usr/bin/env bash
# The framework's pull path against memcpy of the same bytes (bench/framework/FrameworkBench.cpp), for
# the tests' memory input (which copies) and a reader that copies nothing. One command:
#
#   bench/framework.sh [GOOGLE-BENCHMARK-OPTIONS...]
#
# Builds the Release benchmark with the bench preset and runs it 5 times per case, printing the median
# and spread; run_time_over_memcpy is the ratio (time of one whole run / time of memcpy of its bytes).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target framework_bench >/dev/null
exec build/bench/bench/framework/framework_bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
