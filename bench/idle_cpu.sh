#!/usr/bin/env bash
# What Norvaly costs while it only watches: runs the real program idle under Xvfb for a while
# (60 s by default) next to a minimal C program that polls the same idle source every 100 ms,
# and prints for each the CPU time, the wake-ups (voluntary context switches, all threads) and
# the peak resident memory over that time, with the ratio.
#
#   bench/idle_cpu.sh [SECONDS] [PATH-TO-NORVALY]
#
# Without a path it builds the Release binary with the bench preset. The program runs with the
# default settings (30 minutes), so it never asks for power-off here; its system bus points at
# a socket that does not exist, so no request could go anywhere in any case.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
binary=${2:-}
if [ -z "$binary" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target norvaly >/dev/null
  binary=build/bench/app/norvaly
fi
binary=$(realpath "$binary")

tmp=$(mktemp -d /tmp/norvaly-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

cc -O2 -o "$tmp/idle_poll" bench/idle_poll.c $(pkg-config --cflags --libs x11 xscrnsaver)

# A private display and session bus; nothing of a real desktop is touched.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$tmp/display")"
cat >"$tmp/session.conf" <<CONF
<busconfig><type>session</type><listen>unix:path=$tmp/session_bus_socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow own="*"/><allow user="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$tmp/session.conf" --nofork --nopidfile 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -S "$tmp/session_bus_socket" ] && break; sleep 0.05; done

mkdir -m 700 "$tmp/home" "$tmp/runtime"
mkdir "$tmp/app"
cp "$binary" "$tmp/app/norvaly"
printf 'pcm.!default { type null }\n' >"$tmp/asound.conf"
run_env=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime"
  XDG_SESSION_TYPE=x11 DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/session_bus_socket"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no_system_bus" ALSA_CONFIG_PATH="$tmp/asound.conf" NO_AT_BRIDGE=1
  ASAN_OPTIONS=detect_leaks=0)

"${run_env[@]}" "$tmp/app/norvaly" >"$tmp/norvaly.log" 2>&1 &
norvaly=$!
pids+=($norvaly)
"${run_env[@]}" "$tmp/idle_poll" &
poll=$!
pids+=($poll)

tck=$(getconf CLK_TCK)
cpu_ms() { # utime + stime of all threads, in ms
  sed 's/^.*) //' "/proc/$1/stat" | awk -v t="$tck" '{ printf "%d", ($12 + $13) * 1000 / t }'
}
wakeups() { # voluntary context switches summed over the threads
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}
peak_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

sleep 5  # start-up is not what is measured
for p in $norvaly $poll; do
  kill -0 "$p" 2>/dev/null || { echo "a program under test has stopped:" >&2; cat "$tmp/norvaly.log" >&2; exit 1; }
done
cpu0_n=$(cpu_ms $norvaly); wake0_n=$(wakeups $norvaly)
cpu0_p=$(cpu_ms $poll); wake0_p=$(wakeups $poll)
sleep "$seconds"
cpu1_n=$(cpu_ms $norvaly); wake1_n=$(wakeups $norvaly); peak_n=$(peak_kb $norvaly)
cpu1_p=$(cpu_ms $poll); wake1_p=$(wakeups $poll); peak_p=$(peak_kb $poll)
threads_n=$(ls /proc/$norvaly/task | wc -l)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }'; }
echo "Idle for ${seconds} s under Xvfb (after 5 s of start-up), $(basename "$binary") = $binary"
printf '%-24s %12s %18s %14s %8s\n' "" "CPU ms" "wake-ups (vol.)" "peak RSS KiB" "threads"
printf '%-24s %12s %18s %14s %8s\n' "norvaly" "$((cpu1_n - cpu0_n))" "$((wake1_n - wake0_n))" "$peak_n" "$threads_n"
printf '%-24s %12s %18s %14s %8s\n' "idle_poll.c (100 ms)" "$((cpu1_p - cpu0_p))" "$((wake1_p - wake0_p))" "$peak_p" "1"
printf '%-24s %12s %18s %14s\n' "ratio" "$(ratio $((cpu1_n - cpu0_n)) $((cpu1_p - cpu0_p)))" \
  "$(ratio $((wake1_n - wake0_n)) $((wake1_p - wake0_p)))" "$(ratio "$peak_n" "$peak_p")"
