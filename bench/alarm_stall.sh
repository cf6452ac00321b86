#!/usr/bin/env bash
# Main-thread stalls while the alarm starts, repeats and stops, per kind of alarm file. One command:
#
#   bench/alarm_stall.sh [-r ROUNDS] [-p PLAY-SECONDS]
#
# (defaults: 5 rounds, 6 s of alarm before the user comes back). Builds bench/alarm/alarm_stall_bench
# with the bench preset: the real settings window and sound output, with an idle time the bench
# sets and a counter for power-off (the program's power-off code is not linked into it). It runs
# under a private Xvfb with a plain session bus and an ALSA null device (the device layer keeps
# the play cursor to real time, so sounds last as long as they would on a card).
#
# Sound files, made here with sox, lame and ffmpeg: a 2 s tone (it ends and is started again several
# times while the alarm goes on) and a 180 s one (whose start costs the most), each as a plain
# non-looped WAV, an MP3 and an MP3-in-WAV (format tag 0x55). Every run has two alarms of the same
# file (start, then after a stop a second start: restart). The moment of the stop moves by 0.37 s
# from round to round, so it falls at different points of the sound.
#
# Figures per phase, in ms: gap = between the tick and the next one (for a stop: from the tick before
# it to its end); stall = longest time the main thread ran nothing else around that tick (a 10 ms
# probe timer's longest gap); tick = the tick's own run time. Yardsticks: the ordinary gap between
# ticks while the alarm plays, and the probe's gap on an idle main thread. Goal: no stall over 150 ms.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
play=6
while getopts "r:p:" opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    p) play=$OPTARG ;;
    *) echo "usage: $0 [-r ROUNDS] [-p PLAY-SECONDS]" >&2; exit 2 ;;
  esac
done
cmake --preset bench >/dev/null
cmake --build --preset bench --target alarm_stall_bench >/dev/null
bench_binary=$(realpath build/bench/bench/alarm/alarm_stall_bench)

. bench/common.sh
bench_scratch stall

mkdir "$tmp/sounds"
files=()
for seconds in 2 180; do
  base=$tmp/sounds/tone${seconds}s
  sox -n -r 44100 -c 2 -b 16 "$base.wav" synth "$seconds" sine 440 gain -6
  lame --quiet -b 128 "$base.wav" "$base.mp3"
  ffmpeg -loglevel error -i "$base.wav" -c:a libmp3lame -b:a 128k -f wav "${base}_mp3.wav"
  files+=("$base.wav" "$base.mp3" "${base}_mp3.wav")
done
printf 'pcm.!default { type null }\n' >"$tmp/asound.conf"
bench_display_and_bus "$tmp/session"
run_env=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_SESSION_TYPE=x11 "${session_env[@]}"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no_system_bus" ALSA_CONFIG_PATH="$tmp/asound.conf"
  ASAN_OPTIONS=detect_leaks=0)

: >"$tmp/results"
for round in $(seq "$rounds"); do
  seconds=$(awk -v p="$play" -v r="$round" 'BEGIN { printf "%.2f", p + 0.37 * (r - 1) }')
  # Rotate the order of the files between rounds.
  n=${#files[@]}
  for i in $(seq 0 $((n - 1))); do
    f=${files[$(((i + round - 1) % n))]}
    rm -rf "$tmp/run" && mkdir "$tmp/run"
    if ! line=$("${run_env[@]}" "$bench_binary" "$tmp/run" "$f" "$seconds" 2>"$tmp/run.log"); then
      echo "the bench failed on $(basename "$f"):" >&2
      cat "$tmp/run.log" >&2
      exit 1
    fi
    echo "$(basename "$f") $line" >>"$tmp/results"
  done
  echo "round $round of $rounds done" >&2
done

/usr/bin/python3 - "$tmp/results" "$rounds" "$play" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    words = line.split()
    runs[words[0]].append({k: float(v) for k, v in zip(words[1::2], words[2::2])})
def label(name):
    length = name[4:name.index("s")]
    kind = "MP3-in-WAV" if name.endswith("_mp3.wav") else ("MP3" if name.endswith(".mp3") else "WAV")
    return f"{kind}, {length} s"
order = sorted(runs, key=lambda n: (int(n[4:n.index("s")]), n.endswith("_mp3.wav"), n.endswith(".mp3")))
print(f"Main thread during the alarm, {sys.argv[2]} rounds, alarm of {sys.argv[3]} s (+0.37 s per round) "
      "before the user is back")
print("Each cell: median / worst over the rounds, in ms.")
print(f"{'file':18}{'phase':9}{'gap':>18}{'stall':>18}{'tick':>18}")
worst_stall = 0.0
for name in order:
    rs = runs[name]
    for phase in ("start", "restart", "repeat", "stop"):
        if phase == "repeat" and all(r["repeats"] == 0 for r in rs):
            continue
        cells = []
        for fig in ("gap", "stall", "tick"):
            v = [r[f"{phase}_{fig}"] for r in rs]
            cells.append(f"{statistics.median(v):8.1f} / {max(v):<7.1f}")
        worst_stall = max(worst_stall, max(r[f"{phase}_stall"] for r in rs))
        print(f"{label(name):18}{phase:9}" + "".join(f"{c:>18}" for c in cells))
all_runs = [r for rs in runs.values() for r in rs]
ordinary = statistics.median(r["ordinary_gap"] for r in all_runs)
idle = statistics.median(r["idle_stall"] for r in all_runs)
print(f"\nYardsticks (median): ordinary gap between ticks while the alarm plays {ordinary:.1f} ms; "
      f"the probe's gap on an idle main thread {idle:.1f} ms.")
print("Worst stall per file, as ratios: to the ordinary tick gap, and to the idle probe gap:")
for name in order:
    w = max(max(r[f"{p}_stall"] for p in ("start", "restart", "repeat", "stop")) for r in runs[name])
    # A yardstick of 0 (no tick ran, or the probe never waited) gives no ratio.
    to_tick = f"{w / ordinary:6.2f}x" if ordinary > 0 else "   n/a"
    to_idle = f"{w / idle:6.1f}x" if idle > 0 else "   n/a"
    print(f"  {label(name):18} {w:8.1f} ms   {to_tick} tick   {to_idle} idle")
print(f"\nGoal: no stall of the main thread over 150 ms: worst {worst_stall:.1f} ms, "
      f"{'met' if worst_stall <= 150 else 'NOT met'}")
PY
