#!/usr/bin/env bash
# What Norvaly costs while it only watches, against two yardsticks that watch the same idle time:
# a bare C program polling XScreenSaverQueryInfo every 100 ms (bench/idle_poll.c) and
# `xautolock -time 60 -locker true`. One command:
#
#   bench/idle_cpu.sh [-d SECONDS] [-r ROUNDS] [PATH-TO-NORVALY]
#
# (defaults: 60 s, 5 rounds; the idle goals are stated over 10 minutes: -d 600). Without a path it
# builds the Release binary with the bench preset.
#
# Each round runs the three side by side, each alone on its own Xvfb (so the X server's work can
# be put down to its one client) with its own session bus; the order of starting rotates between
# rounds. Norvaly is measured only after its start-up has settled as a user leaves it: its
# settings window has been mapped, closed through WM_DELETE_WINDOW, and 3 more seconds have passed.
# Measured over the window, per program and per X server: CPU in nanoseconds (schedstat of every
# thread), voluntary context switches per thread (the wake-ups), and at the end VmRSS and
# Private_Dirty from smaps_rollup (its own pages). Prints every round, then min and median per
# figure, the ratios against both yardsticks, and the goals.
#
# Norvaly runs with its default settings (30 minutes), so it never reaches the last minute here;
# its system bus points at a socket that does not exist, so no request could go anywhere anyway.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
rounds=5
while getopts "d:r:" opt; do
  case $opt in
    d) seconds=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) echo "usage: $0 [-d SECONDS] [-r ROUNDS] [PATH-TO-NORVALY]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
binary=${1:-}
if [ -z "$binary" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target norvaly >/dev/null
  binary=build/bench/app/norvaly
fi
binary=$(realpath "$binary")

. bench/common.sh
bench_scratch idle

mkdir "$tmp/bin"
cc -O2 -o "$tmp/bin/idle_poll" bench/idle_poll.c $(pkg-config --cflags --libs x11 xscrnsaver)
cc -O2 -o "$tmp/bin/xmapwait" bench/xmapwait.c $(pkg-config --cflags --libs x11)
mkdir "$tmp/app"
cp "$binary" "$tmp/app/norvaly"
# Written back now: a program's file pages that are still dirty in the page cache count as its own
# (Private_Dirty) until the kernel writes them, which can take minutes, and an installed program's
# are clean.
sync "$tmp/app/norvaly" "$tmp/bin/idle_poll"
printf 'pcm.!default { type null }\n' >"$tmp/asound.conf"

subjects=(norvaly idle_poll xautolock)
declare -A prog_pid xvfb_pid sub_env

# A private display and a session bus for one program (a plain session policy: replies reach the
# client, so Qt's accessibility bridge does not sit waiting for them).
start_session() { # NAME
  bench_display_and_bus "$tmp/$1"
  xvfb_pid[$1]=$xvfb_started
  sub_env[$1]="${session_env[*]}"
}
run_in() { # NAME COMMAND... (in the background)
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_SESSION_TYPE=x11 ${sub_env[$1]} \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no_system_bus" ALSA_CONFIG_PATH="$tmp/asound.conf" \
    ASAN_OPTIONS=detect_leaks=0 "${@:2}" >>"$tmp/$1/log" 2>&1 &
  prog_pid[$1]=$!
  pids+=($!)
}

cpu_ns() { # every thread's run time so far
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'
}
wakeups() { # voluntary context switches per thread: "TID NAME COUNT" lines
  for t in /proc/"$1"/task/*; do
    [ -r "$t/status" ] || continue
    awk -v tid="${t##*/}" '/^Name:/ { name = $2 } /^voluntary_ctxt_switches/ { n = $2 }
      END { print tid, name, n }' "$t/status" 2>/dev/null || true
  done
}
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
own_kb() { awk '/^Private_Dirty/ { print $2 }' "/proc/$1/smaps_rollup"; }

results=$tmp/results
: >"$results"
for round in $(seq "$rounds"); do
  # Rotate the start order, so no program is always the first or the last to start.
  order=()
  for i in 0 1 2; do order+=("${subjects[$(((i + round - 1) % 3))]}"); done
  for s in "${order[@]}"; do
    rm -rf "${tmp:?}/$s"
    start_session "$s"
    case $s in
      norvaly) run_in "$s" "$tmp/app/norvaly" ;;
      idle_poll) run_in "$s" "$tmp/bin/idle_poll" ;;
      xautolock) run_in "$s" xautolock -time 60 -locker true ;;
    esac
  done
  # Norvaly shows its settings window at start; the user closes it and leaves.
  # shellcheck disable=SC2086
  if ! env ${sub_env[norvaly]} "$tmp/bin/xmapwait" -t 60 -x TMainForm; then
    cat "$tmp/norvaly/log" >&2
    exit 1
  fi
  # shellcheck disable=SC2086
  for i in $(seq 101); do
    env ${sub_env[norvaly]} xdotool search --onlyvisible --class '^TMainForm$' >/dev/null 2>&1 || break
    [ "$i" -le 100 ] || { echo "norvaly's settings window did not close" >&2; exit 1; }
    sleep 0.05
  done
  sleep 3
  for s in "${subjects[@]}"; do
    kill -0 "${prog_pid[$s]}" 2>/dev/null || { echo "$s has stopped:" >&2; cat "$tmp/$s/log" >&2; exit 1; }
    p=${prog_pid[$s]}
    x=${xvfb_pid[$s]}
    eval "c0_$s=$(cpu_ns "$p") x0_$s=$(cpu_ns "$x")"
    wakeups "$p" >"$tmp/$s/wake0"
  done
  sleep "$seconds"
  for s in "${subjects[@]}"; do
    p=${prog_pid[$s]}
    x=${xvfb_pid[$s]}
    c1=$(cpu_ns "$p")
    x1=$(cpu_ns "$x")
    wakeups "$p" >"$tmp/$s/wake1"
    c0=c0_$s
    xs=x0_$s
    echo "$round $s cpu_ms $(awk -v a="$c1" -v b="${!c0}" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')" >>"$results"
    echo "$round $s xserver_ms $(awk -v a="$x1" -v b="${!xs}" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')" >>"$results"
    echo "$round $s rss_kb $(rss_kb "$p")" >>"$results"
    echo "$round $s own_kb $(own_kb "$p")" >>"$results"
    echo "$round $s threads $(ls /proc/"$p"/task | wc -l)" >>"$results"
    # Wake-ups per second of each thread that was there at both readings (threads match by id).
    awk -v r="$round" -v s="$s" -v d="$seconds" 'NR == FNR { before[$1] = $3; next }
      ($1 in before) { n = $3 - before[$1]; all += n; printf "%s %s wake:%s/%s %.3f\n", r, s, $2, $1, n / d }
      END { printf "%s %s wakeups_per_s %.3f\n", r, s, all / d }' \
      "$tmp/$s/wake0" "$tmp/$s/wake1" >>"$results"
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

subjects = ["norvaly", "idle_poll", "xautolock"]
metrics = [("cpu_ms", "CPU ms (program)"), ("xserver_ms", "CPU ms (its X server)"),
           ("wakeups_per_s", "wake-ups/s (all threads)"), ("rss_kb", "RSS KiB"),
           ("own_kb", "own pages KiB (Private_Dirty)"), ("threads", "threads")]
med = lambda m, s: statistics.median(data[(s, m)])
low = lambda m, s: min(data[(s, m)])

print(f"Idle for {seconds} s under Xvfb, {rounds} rounds side by side; norvaly = {binary}")
print("Each cell: min / median over the rounds.")
print(f"{'':32}" + "".join(f"{s:>22}" for s in subjects))
for m, label in metrics:
    print(f"{label:32}" + "".join(f"{low(m, s):>10.1f} / {med(m, s):<9.1f}" for s in subjects))
total = {s: [a + b for a, b in zip(data[(s, 'cpu_ms')], data[(s, 'xserver_ms')])] for s in subjects}
print(f"{'CPU ms (program + X server)':32}" +
      "".join(f"{min(total[s]):>10.1f} / {statistics.median(total[s]):<9.1f}" for s in subjects))

print("\nnorvaly's wake-ups/s per thread (#0 is the oldest of that name; median over rounds):")
for (s, name), values in sorted(threads.items()):
    if s == "norvaly":
        print(f"  {name:28} {statistics.median(values):8.2f}")

def ratio(a, b):
    return f"{a / b:.2f}x" if b > 0 else "-"

print("\nRatios of norvaly's median to each yardstick's median:")
print(f"{'':32}{'/ idle_poll':>14}{'/ xautolock':>14}")
for m, label in metrics[:5]:
    print(f"{label:32}{ratio(med(m, 'norvaly'), med(m, 'idle_poll')):>14}"
          f"{ratio(med(m, 'norvaly'), med(m, 'xautolock')):>14}")
t = {s: statistics.median(total[s]) for s in subjects}
print(f"{'CPU (program + X server)':32}{ratio(t['norvaly'], t['idle_poll']):>14}"
      f"{ratio(t['norvaly'], t['xautolock']):>14}")

print("\nGoals (median):")
goals = [("wake-ups/s of all threads <= 1", med("wakeups_per_s", "norvaly") <= 1.0,
          f"{med('wakeups_per_s', 'norvaly'):.2f}/s"),
         ("CPU <= xautolock's", med("cpu_ms", "norvaly") <= med("cpu_ms", "xautolock"),
          ratio(med("cpu_ms", "norvaly"), med("cpu_ms", "xautolock"))),
         ("own pages <= 4 MB", med("own_kb", "norvaly") <= 4096, f"{med('own_kb', 'norvaly') / 1024:.1f} MB"),
         ("RSS <= 32 MB", med("rss_kb", "norvaly") <= 32768, f"{med('rss_kb', 'norvaly') / 1024:.1f} MB")]
for text, met, value in goals:
    print(f"  {text:36} {value:>10}  {'met' if met else 'NOT met'}")
if seconds != "600":
    print("  (the goals are stated over 10 minutes idle: run with -d 600)")
PY
