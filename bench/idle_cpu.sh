#!/usr/bin/env bash
# What Norvaly costs while it only watches, against yardsticks that watch the same idle time: a bare
# C program waiting on SYNC IDLETIME alarms (bench/xsync_wait.c, the least it can cost), a minimal
# Qt 6 program with a tray icon (bench/qt_tray.cpp, the least a Qt tray program holds), the same
# with a three-page settings window shown at start and closed (bench/qt_settings.cpp, what having drawn
# a window costs Qt itself), a bare C
# program polling XScreenSaverQueryInfo every 100 ms (bench/idle_poll.c) and
# `xautolock -time 60 -locker true`. One command:
#
#   bench/idle_cpu.sh [-d SECONDS] [-r ROUNDS] [PATH-TO-NORVALY]
#
# (defaults: 60 s, 5 rounds; the idle goals are stated over 10 minutes: -d 600). Without a path it
# builds the Release binary with the bench preset.
#
# Each round runs them side by side, each alone on its own Xvfb (so the X server's work can
# be put down to its one client) with its own session bus; the order of starting rotates between
# rounds. Norvaly is measured only after its start-up has settled as a user leaves it: its
# settings window has been mapped, closed through WM_DELETE_WINDOW, and 3 more seconds have passed.
# Norvaly and the Qt tray program dock in a tray host (trayer). Measured over the window, per program
# and per X server: CPU in nanoseconds (schedstat of every thread), voluntary + involuntary context
# switches per thread (the wake-ups; threads are read every second, so one that ends inside the
# window keeps what it counted up to its last reading), the
# private system bus daemon's CPU (Norvaly's only), and at the end VmRSS and Private_Dirty from
# smaps_rollup (its own pages). Prints min and median per figure, the ratios, and the goals.
#
# Norvaly runs as a user would have it: default settings (30 minutes, so it never reaches the last
# minute here), a private system bus with the fake logind of the end-to-end tests (which refuses any
# other bus), so the hold-off worker asks it as it would ask logind, and no request could reach the
# machine.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
rounds=5
. bench/common.sh
bench_args "$@"
bench_scratch idle

mkdir "$tmp/bin"
bench_cc idle_poll x11 xscrnsaver
bench_cc xsync_wait x11 xext
# shellcheck disable=SC2046
for qt in qt_tray qt_settings; do
  # shellcheck disable=SC2046
  c++ -O2 -fPIC -o "$tmp/bin/$qt" "bench/$qt.cpp" $(pkg-config --cflags --libs Qt6Widgets x11)
done
bench_cc xmapwait x11
mkdir "$tmp/app"
cp "$binary" "$tmp/app/norvaly"
# Written back now: a program's file pages that are still dirty in the page cache count as its own
# (Private_Dirty) until the kernel writes them, which can take minutes, and an installed program's
# are clean.
sync "$tmp/app/norvaly" "$tmp/bin/idle_poll" "$tmp/bin/xsync_wait" "$tmp/bin/qt_tray" "$tmp/bin/qt_settings"
printf 'pcm.!default { type null }\n' >"$tmp/asound.conf"

subjects=(norvaly xsync_wait qt_tray qt_settings idle_poll xautolock)
declare -A prog_pid xvfb_pid sub_env system_env
bus_pid=''

# Norvaly's private system bus (its socket where the fake logind expects it) and the fake logind.
start_system_bus() { # NAME
  bench_system_bus "$tmp/$1"
  bus_pid=$system_bus_pid
  system_env[$1]="DBUS_SYSTEM_BUS_ADDRESS=$system_bus_address"
}

# A private display and a session bus for one program (a plain session policy: replies reach the
# client, so Qt's accessibility bridge does not sit waiting for them).
start_session() { # NAME
  bench_display_and_bus "$tmp/$1"
  xvfb_pid[$1]=$xvfb_started
  sub_env[$1]="${session_env[*]}"
  system_env[$1]="DBUS_SYSTEM_BUS_ADDRESS=unix:path=$tmp/no_system_bus"
}
start_tray() { # NAME: a tray host on that display
  # shellcheck disable=SC2086
  env ${sub_env[$1]} trayer --edge top --align right --widthtype request --heighttype pixel --height 24 \
    >/dev/null 2>&1 &
  pids+=($!)
}
run_in() { # NAME COMMAND... (in the background)
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_SESSION_TYPE=x11 ${sub_env[$1]} \
    ${system_env[$1]} ALSA_CONFIG_PATH="$tmp/asound.conf" \
    ASAN_OPTIONS=detect_leaks=0 "${@:2}" >>"$tmp/$1/log" 2>&1 &
  prog_pid[$1]=$!
  pids+=($!)
}

cpu_ns() { # every thread's run time so far
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'
}
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
own_kb() { awk '/^Private_Dirty/ { print $2 }' "/proc/$1/smaps_rollup"; }

results=$tmp/results
: >"$results"
for round in $(seq "$rounds"); do
  # Rotate the start order, so no program is always the first or the last to start.
  order=()
  n=${#subjects[@]}
  for i in $(seq 0 $((n - 1))); do order+=("${subjects[$(((i + round - 1) % n))]}"); done
  for s in "${order[@]}"; do
    rm -rf "${tmp:?}/$s"
    start_session "$s"
    case $s in
      norvaly) start_tray "$s"; start_system_bus "$s"; run_in "$s" "$tmp/app/norvaly" ;;
      xsync_wait) run_in "$s" "$tmp/bin/xsync_wait" ;;
      qt_tray | qt_settings) start_tray "$s"; run_in "$s" "$tmp/bin/$s" ;;
      idle_poll) run_in "$s" "$tmp/bin/idle_poll" ;;
      xautolock) run_in "$s" xautolock -time 60 -locker true ;;
    esac
  done
  # Norvaly shows its settings window at start, and so does the settings yardstick; the user closes
  # it and leaves.
  for pair in norvaly:TMainForm qt_settings:QtSettingsWindow; do
    s=${pair%%:*} class=${pair#*:}
    # shellcheck disable=SC2086
    if ! env ${sub_env[$s]} "$tmp/bin/xmapwait" -t 60 -x "$class"; then
      cat "$tmp/$s/log" >&2
      exit 1
    fi
    # shellcheck disable=SC2086
    for i in $(seq 101); do
      env ${sub_env[$s]} xdotool search --onlyvisible --class "^$class\$" >/dev/null 2>&1 || break
      [ "$i" -le 100 ] || { echo "$s's settings window did not close" >&2; exit 1; }
      sleep 0.05
    done
  done
  sleep 3
  for s in "${subjects[@]}"; do
    kill -0 "${prog_pid[$s]}" 2>/dev/null || { echo "$s has stopped:" >&2; cat "$tmp/$s/log" >&2; exit 1; }
    p=${prog_pid[$s]}
    x=${xvfb_pid[$s]}
    eval "x0_$s=$(cpu_ns "$x")"
    [ "$s" != norvaly ] || b0=$(cpu_ns "$bus_pid")
    bench_threads_begin "$s" "$p"
  done
  bench_threads_follow "$seconds" "${subjects[@]}"
  for s in "${subjects[@]}"; do
    p=${prog_pid[$s]}
    x=${xvfb_pid[$s]}
    x1=$(cpu_ns "$x")
    xs=x0_$s
    bench_thread_deltas "$s" | awk -v r="$round" -v s="$s" -v d="$seconds" '
      { all += $3; cpu += $4; printf "%s %s wake:%s/%s %.3f\n", r, s, $2, $1, $3 / d }
      END { printf "%s %s wakeups_per_s %.3f\n", r, s, all / d
            printf "%s %s cpu_ms %.3f\n", r, s, cpu / 1e6 }' >>"$results"
    echo "$round $s xserver_ms $(awk -v a="$x1" -v b="${!xs}" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')" >>"$results"
    if [ "$s" = norvaly ]; then
      echo "$round $s bus_ms $(awk -v a="$(cpu_ns "$bus_pid")" -v b="$b0" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')" >>"$results"
    fi
    echo "$round $s rss_kb $(rss_kb "$p")" >>"$results"
    echo "$round $s own_kb $(own_kb "$p")" >>"$results"
    echo "$round $s threads $(ls /proc/"$p"/task | wc -l)" >>"$results"
    [ -z "${SMAPS_DIR:-}" ] || cp "/proc/$p/smaps" "$SMAPS_DIR/$s.$round.smaps"
  done
  bench_end_processes
  echo "round $round of $rounds done" >&2
done

/usr/bin/python3 - "$results" "$seconds" "$rounds" "$binary" <<'PY'
import collections, statistics, sys

path, seconds, rounds, binary = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
data = collections.defaultdict(list)      # (subject, metric) -> values over rounds
# (subject, thread) -> wake-ups/s over the rounds; a thread is its name and its rank by id among the
# threads of that name (the main thread and a thread it starts may share a name)
raw = collections.defaultdict(list)  # (round, subject) -> [(name, tid, value)]
for line in open(path):
    r, s, m, v = line.split()
    if m.startswith("wake:"):
        name, tid = m[5:].rsplit("/", 1)
        raw[(r, s)].append((name, int(tid), float(v)))
    else:
        data[(s, m)].append(float(v))
threads = collections.defaultdict(list)
for (r, s), entries in raw.items():
    rank = collections.Counter()
    for name, tid, v in sorted(entries):
        threads[(s, f"{name}#{rank[name]}")].append(v)
        rank[name] += 1

subjects = ["norvaly", "xsync_wait", "qt_tray", "qt_settings", "idle_poll", "xautolock"]
metrics = [("cpu_ms", "CPU ms (program)"), ("xserver_ms", "CPU ms (its X server)"),
           ("wakeups_per_s", "wake-ups/s (all threads)"), ("rss_kb", "RSS KiB"),
           ("own_kb", "own pages KiB (Private_Dirty)"), ("threads", "threads")]
med = lambda m, s: statistics.median(data[(s, m)]) if data[(s, m)] else 0.0
low = lambda m, s: min(data[(s, m)]) if data[(s, m)] else 0.0
high = lambda m, s: max(data[(s, m)]) if data[(s, m)] else 0.0

print(f"Idle for {seconds} s under Xvfb, {rounds} rounds side by side; norvaly = {binary}")
print("Each cell: min / median over the rounds.")
print(f"{'':32}" + "".join(f"{s:>20}" for s in subjects))
for m, label in metrics:
    print(f"{label:32}" + "".join(f"{low(m, s):>9.2f} / {med(m, s):<8.2f}" for s in subjects))
print(f"norvaly's private system bus daemon, CPU ms: median {med('bus_ms', 'norvaly'):.3f} "
      f"(range {low('bus_ms', 'norvaly'):.3f}-{high('bus_ms', 'norvaly'):.3f})")
print("norvaly, median (range):")
for m, label in metrics:
    print(f"  {label:32} {med(m, 'norvaly'):10.3f} ({low(m, 'norvaly'):.3f}-{high(m, 'norvaly'):.3f})")
total = {s: [a + b for a, b in zip(data[(s, 'cpu_ms')], data[(s, 'xserver_ms')])] for s in subjects}
print(f"{'CPU ms (program + X server)':32}" +
      "".join(f"{min(total[s]):>9.2f} / {statistics.median(total[s]):<8.2f}" for s in subjects))

print("\nnorvaly's wake-ups/s per thread (#0 is the oldest of that name; median over rounds):")
for (s, name), values in sorted(threads.items()):
    if s == "norvaly":
        print(f"  {name:28} {statistics.median(values):8.2f}")

def ratio(a, b):
    return f"{a / b:.2f}x" if b > 0 else "-"

print("\nRatios of norvaly's median to each yardstick's median:")
yards = subjects[1:]
print(f"{'':32}" + "".join(f"{'/ ' + y:>14}" for y in yards))
for m, label in metrics[:5]:
    print(f"{label:32}" + "".join(f"{ratio(med(m, 'norvaly'), med(m, y)):>14}" for y in yards))
t = {s: statistics.median(total[s]) for s in subjects}
print(f"{'CPU (program + X server)':32}" + "".join(f"{ratio(t['norvaly'], t[y]):>14}" for y in yards))

print("\nGoals (median):")
per_min = 60.0 / float(seconds)
goals = [("wake-ups/s of all threads <= 0.05", med("wakeups_per_s", "norvaly") <= 0.05,
          f"{med('wakeups_per_s', 'norvaly'):.3f}/s"),
         ("own CPU <= 0.5 ms a minute", med("cpu_ms", "norvaly") * per_min <= 0.5,
          f"{med('cpu_ms', 'norvaly') * per_min:.3f} ms"),
         ("X server CPU <= 0.05 ms a minute", med("xserver_ms", "norvaly") * per_min <= 0.05,
          f"{med('xserver_ms', 'norvaly') * per_min:.3f} ms"),
         ("system bus CPU <= 0.1 ms a minute", med("bus_ms", "norvaly") * per_min <= 0.1,
          f"{med('bus_ms', 'norvaly') * per_min:.3f} ms"),
         ("RSS <= 1.15x the Qt tray program's", med("rss_kb", "norvaly") <= 1.15 * med("rss_kb", "qt_tray"),
          ratio(med("rss_kb", "norvaly"), med("rss_kb", "qt_tray"))),
         ("own pages <= 1.3x the Qt tray program's", med("own_kb", "norvaly") <= 1.3 * med("own_kb", "qt_tray"),
          ratio(med("own_kb", "norvaly"), med("own_kb", "qt_tray")))]
for text, met, value in goals:
    print(f"  {text:36} {value:>10}  {'met' if met else 'NOT met'}")
print(f"  beside the Qt program that has shown a settings window: RSS "
      f"{ratio(med('rss_kb', 'norvaly'), med('rss_kb', 'qt_settings'))}, own pages "
      f"{ratio(med('own_kb', 'norvaly'), med('own_kb', 'qt_settings'))}")
if seconds != "600":
    print("  (per minute from a shorter window; -d 600 for 10-minute rounds)")
PY
