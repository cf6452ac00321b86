#!/usr/bin/env bash
# How soon the countdown comes and goes: ROUNDS programs side by side, each on its own display with a
# private system bus and the fake logind, a 2-minute period and the countdown flag set. For each, an
# input starts the idle stretch; bench/countdownwait.c times the countdown window's map against the
# start of the last minute (60 s later), then another input against the window's going. One command:
#
#   bench/countdown.sh [-r ROUNDS] [PATH-TO-NORVALY]
#
# (default 5 programs). Prints every figure, then median and range. Goals: mapped <= 10 ms late,
# gone <= 10 ms after the input.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
. bench/common.sh
bench_args "$@"
bench_scratch countdown
mkdir "$tmp/bin"
bench_cc xmapwait x11
bench_cc countdownwait x11 xtst
printf 'pcm.!default { type null }\n' >"$tmp/asound.conf"

waiters=()
for i in $(seq "$rounds"); do
  dir=$tmp/s$i
  bench_display_and_bus "$dir"
  mkdir -p "$dir/app"
  bench_system_bus "$dir"
  envs="${session_env[*]} DBUS_SYSTEM_BUS_ADDRESS=$system_bus_address"
  cp "$binary" "$dir/app/norvaly"
  printf '[General]\ntime=2\nshowhint=1\n' >"$dir/app/config.ini"
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_SESSION_TYPE=x11 $envs ALSA_CONFIG_PATH="$tmp/asound.conf" \
    "$dir/app/norvaly" >"$dir/log" 2>&1 &
  pids+=($!)
  # shellcheck disable=SC2086
  env $envs "$tmp/bin/xmapwait" -t 60 -x TMainForm || { cat "$dir/log" >&2; exit 1; }
  sleep 1
  # shellcheck disable=SC2086
  env $envs "$tmp/bin/countdownwait" TForm2 60000 >"$dir/figures" 2>&1 &
  waiters+=($!)
done
for w in "${waiters[@]}"; do wait "$w" || true; done
cat "$tmp"/s*/figures
/usr/bin/python3 - "$tmp"/s*/figures <<'PY'
import statistics, sys
figures = {}
for path in sys.argv[1:]:
    for line in open(path):
        parts = line.split()
        if len(parts) == 2 and parts[0].endswith("_ms"):
            figures.setdefault(parts[0], []).append(float(parts[1]))
for name, label in (("late_ms", "threshold -> countdown mapped, ms late"), ("gone_ms", "input -> countdown gone, ms")):
    v = figures.get(name, [])
    if v:
        print(f"{label:40} median {statistics.median(v):7.2f}  range {min(v):.2f}-{max(v):.2f}  ({len(v)} runs)"
              f"  goal <= 10: {'met' if statistics.median(v) <= 10 else 'NOT met'}")
PY
