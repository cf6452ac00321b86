#!/usr/bin/env bash
# Start-up: from exec to the settings window mapped on the X display, against a minimal Qt 6
# program that shows one dialog (bench/startup/MinimalDialog.cpp, built with the same flags).
# One command:
#
#   bench/startup.sh [-r ROUNDS] [PATH-TO-NORVALY]
#
# (default 10 rounds). Without a path it builds the Release binaries with the bench preset.
# bench/xmapwait.c forks and execs each program and takes the time of the MapNotify of its window,
# so nothing polls. Both run on one private Xvfb with one plain session bus, the same environment
# and a warm file cache (one run of each is made first and not counted); the rounds alternate
# which program goes first. Prints every round, min and median, and the ratio (goal: at most 1.4x).
#
# Norvaly runs with its default settings, once with no system bus and once (norvaly_bus) as a user
# has it: a private system bus with the fake logind of the end-to-end tests, which its power-off and
# hold-off workers connect to at start. Neither can ask the machine for power-off.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=10
while getopts "r:" opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    *) echo "usage: $0 [-r ROUNDS] [PATH-TO-NORVALY]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
binary=${1:-}
cmake --preset bench >/dev/null
cmake --build --preset bench --target minimal_dialog $([ -z "$binary" ] && echo norvaly) >/dev/null
binary=$(realpath "${binary:-build/bench/app/norvaly}")
minimal=$(realpath build/bench/bench/startup/minimal_dialog)

. bench/common.sh
bench_scratch startup

mkdir "$tmp/bin" "$tmp/app"
bench_cc xmapwait x11
cp "$binary" "$tmp/app/norvaly"
cp "$minimal" "$tmp/app/minimal_dialog"
printf 'pcm.!default { type null }\n' >"$tmp/asound.conf"
bench_display_and_bus "$tmp/session"
bench_system_bus "$tmp/session"
system_bus=$system_bus_address
run_env=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_SESSION_TYPE=x11 "${session_env[@]}"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no_system_bus" ALSA_CONFIG_PATH="$tmp/asound.conf"
  ASAN_OPTIONS=detect_leaks=0)

# Nanoseconds from exec to the window mapped; the program is ended right after.
time_one() { # norvaly | minimal
  case $1 in
    norvaly) "${run_env[@]}" "$tmp/bin/xmapwait" -t 60 TMainForm -- "$tmp/app/norvaly" 2>>"$tmp/log" ;;
    norvaly_bus) "${run_env[@]}" DBUS_SYSTEM_BUS_ADDRESS="$system_bus" "$tmp/bin/xmapwait" -t 60 TMainForm -- \
      "$tmp/app/norvaly" 2>>"$tmp/log" ;;
    minimal) "${run_env[@]}" "$tmp/bin/xmapwait" -t 60 minimal_dialog -- "$tmp/app/minimal_dialog" 2>>"$tmp/log" ;;
  esac
}

time_one norvaly >/dev/null || { echo "norvaly's window never showed:" >&2; cat "$tmp/log" >&2; exit 1; }
time_one norvaly_bus >/dev/null || { echo "norvaly's window never showed:" >&2; cat "$tmp/log" >&2; exit 1; }
time_one minimal >/dev/null || { echo "the minimal dialog never showed:" >&2; cat "$tmp/log" >&2; exit 1; }
: >"$tmp/results"
for round in $(seq "$rounds"); do
  case $((round % 3)) in
    1) order=(norvaly norvaly_bus minimal) ;;
    2) order=(minimal norvaly norvaly_bus) ;;
    *) order=(norvaly_bus minimal norvaly) ;;
  esac
  for p in "${order[@]}"; do
    echo "$p $(time_one "$p")" >>"$tmp/results"
  done
done

/usr/bin/python3 - "$tmp/results" "$binary" <<'PY'
import statistics, sys
values = {"norvaly": [], "norvaly_bus": [], "minimal": []}
for line in open(sys.argv[1]):
    name, ns = line.split()
    values[name].append(int(ns) / 1e6)
print(f"Start-up, exec to window mapped, under Xvfb; norvaly = {sys.argv[2]}")
print(f"{'round':>6}{'norvaly ms':>14}{'with bus ms':>14}{'minimal dialog ms':>20}")
for i, (a, c, b) in enumerate(zip(values["norvaly"], values["norvaly_bus"], values["minimal"]), 1):
    print(f"{i:>6}{a:>14.1f}{c:>14.1f}{b:>20.1f}")
n, nb, m = values["norvaly"], values["norvaly_bus"], values["minimal"]
print(f"{'min':>6}{min(n):>14.1f}{min(nb):>14.1f}{min(m):>20.1f}   ratios {min(n) / min(m):.2f}x, "
      f"{min(nb) / min(m):.2f}x")
print(f"{'median':>6}{statistics.median(n):>14.1f}{statistics.median(nb):>14.1f}{statistics.median(m):>20.1f}"
      f"   ratios {statistics.median(n) / statistics.median(m):.2f}x, {statistics.median(nb) / statistics.median(m):.2f}x")
for label, v in (("no bus", n), ("with the bus", nb)):
    r = statistics.median(v) / statistics.median(m)
    print(f"Goal: at most 1.4x the minimal dialog (median), {label}: {r:.2f}x, {'met' if r <= 1.4 else 'NOT met'}")
PY
