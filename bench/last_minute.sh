#!/usr/bin/env bash
# What the last minute costs: Norvaly with its countdown up and a looped alarm, against a player that
# only plays the same sound, on the same output. One command:
#
#   bench/last_minute.sh [-d SECONDS] [-r ROUNDS] [PATH-TO-NORVALY]
#
# (defaults: 50 s measured of each last minute, 3 rounds). Without a path it builds the Release
# binary with the bench preset. LAST_MINUTE_OUTPUTS=pulse (or =file) measures one output only.
#
# Outputs: a paced file PCM (ALSA's file plugin into a pipe read at the byte rate, bench/paced_sink.py)
# and a headless PulseAudio with a null sink (its CPU is counted too). Sounds, made with sox and lame:
# a 10 s tone as a 44.1 kHz stereo WAV and as an MP3. Subjects, side by side in each round, each on
# its own display and buses: Norvaly with a 1-minute period (the last minute from the start) and the
# looped WAV, the same with the looped MP3, `mpg123 -q --loop -1` on the MP3 and `aplay` on a 60 s
# WAV of the same tone (aplay does not loop). Norvaly's power-off goes to the fake logind of the
# end-to-end tests on a private system bus.
#
# Figures over the window: CPU ms of the program (every thread), wake-ups/s (voluntary + involuntary
# switches of every thread), the sound server's CPU ms; min, median and max; Norvaly's ratios to the
# player of the same file; and each program's threads, to see where the difference lies.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=50
rounds=3
. bench/common.sh
bench_args "$@"
bench_scratch lastmin

mkdir "$tmp/bin" "$tmp/sounds"
bench_cc xmapwait x11
sox -n -r 44100 -c 2 -b 16 "$tmp/sounds/tone.wav" synth 10 sine 440 sine 660 gain -6
sox -n -r 44100 -c 2 -b 16 "$tmp/sounds/tone60.wav" synth 60 sine 440 sine 660 gain -6
lame --quiet -b 128 "$tmp/sounds/tone.wav" "$tmp/sounds/tone.mp3"
byte_rate=176400

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'; }
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# One subject's world: display, session bus, system bus with the fake logind, the output.
declare -A prog_pid pulse_pid
setup() { # NAME OUTPUT
  local dir=$tmp/$1
  bench_display_and_bus "$dir"
  bench_system_bus "$dir"
  env_of[$1]="${session_env[*]} DBUS_SYSTEM_BUS_ADDRESS=$system_bus_address"
  if [ "$2" = file ]; then
    printf 'pcm.!default { type file slave { pcm { type null } } file "|/usr/bin/python3 %s %d" format "raw" }\n' \
      "$PWD/bench/paced_sink.py" "$byte_rate" >"$dir/asound.conf"
  else
    printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/asound.conf"
    mkdir -m 700 -p "$dir/pulse"
    # shellcheck disable=SC2086
    env ${env_of[$1]} PULSE_RUNTIME_PATH="$dir/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
      --realtime=no --high-priority=no --log-target=stderr \
      -L "module-null-sink sink_name=cap rate=44100" -L module-native-protocol-unix >"$dir/pulse.log" 2>&1 &
    pulse_pid[$1]=$!
    pids+=($!)
    for _ in $(seq 200); do
      # shellcheck disable=SC2086
      env ${env_of[$1]} PULSE_RUNTIME_PATH="$dir/pulse" pactl info >/dev/null 2>&1 && break
      sleep 0.05
    done
  fi
  env_of[$1]="${env_of[$1]} ALSA_CONFIG_PATH=$dir/asound.conf PULSE_RUNTIME_PATH=$dir/pulse"
}
declare -A env_of
run() { # NAME COMMAND...
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_SESSION_TYPE=x11 ${env_of[$1]} "${@:2}" >>"$tmp/$1/log" 2>&1 &
  prog_pid[$1]=$!
  pids+=($!)
}
norvaly_in() { # NAME SOUND
  local app=$tmp/$1/app
  mkdir -p "$app"
  cp "$binary" "$app/norvaly"
  printf '[General]\ntime=1\nshowhint=1\n[sound]\nenablesound=1\nloop=1\nvolumelevel=0\nfilepath=%s\n' "$2" \
    >"$app/config.ini"
  run "$1" "$app/norvaly"
}

results=$tmp/results
: >"$results"
: >"$results.threads"
subjects=(norvaly_wav norvaly_mp3 mpg123 aplay)
for output in ${LAST_MINUTE_OUTPUTS:-file pulse}; do
  for round in $(seq "$rounds"); do
    for s in "${subjects[@]}"; do
      rm -rf "${tmp:?}/$s"
      setup "$s" "$output"
    done
    for s in "${subjects[@]}"; do
      case $s in
        norvaly_wav) norvaly_in "$s" "$tmp/sounds/tone.wav" ;;
        norvaly_mp3) norvaly_in "$s" "$tmp/sounds/tone.mp3" ;;
        mpg123) run "$s" mpg123 -q -o alsa --loop -1 "$tmp/sounds/tone.mp3" ;;
        aplay) run "$s" aplay -q "$tmp/sounds/tone60.wav" ;;
      esac
    done
    # Norvaly's settings window is closed as a user would; its last minute is then under way.
    for s in norvaly_wav norvaly_mp3; do
      # shellcheck disable=SC2086
      env ${env_of[$s]} "$tmp/bin/xmapwait" -t 60 -x TMainForm || { cat "$tmp/$s/log" >&2; exit 1; }
    done
    sleep 3
    for s in "${subjects[@]}"; do
      kill -0 "${prog_pid[$s]}" 2>/dev/null || { echo "$s has stopped:" >&2; cat "$tmp/$s/log" >&2; exit 1; }
      eval "c0_$s=$(cpu_ns "${prog_pid[$s]}") w0_$s=$(switches "${prog_pid[$s]}")"
      [ "$output" != pulse ] || eval "p0_$s=$(cpu_ns "${pulse_pid[$s]}")"
      bench_threads_begin "$s" "${prog_pid[$s]}"
    done
    bench_threads_follow "$seconds" "${subjects[@]}"
    for s in "${subjects[@]}"; do
      p=${prog_pid[$s]}
      c0=c0_$s w0=w0_$s
      echo "$output $s cpu_ms $(awk -v a="$(cpu_ns "$p")" -v b="${!c0}" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')" >>"$results"
      echo "$output $s wakeups_per_s $(awk -v a="$(switches "$p")" -v b="${!w0}" -v d="$seconds" 'BEGIN { printf "%.3f", (a - b) / d }')" >>"$results"
      if [ "$output" = pulse ]; then
        p0=p0_$s
        echo "$output $s server_ms $(awk -v a="$(cpu_ns "${pulse_pid[$s]}")" -v b="${!p0}" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')" >>"$results"
      fi
      bench_thread_deltas "$s" | awk -v r="$round" -v o="$output" -v s="$s" '
        { printf "%s %s %s %s %s %d %.3f\n", r, o, s, $2, $1, $3, $4 / 1e6 }' >>"$results.threads"
      if [[ $s == norvaly* ]] && grep -q PowerOff "$tmp/$s/login1.log" 2>/dev/null; then
        echo "note: $s reached its power-off (fake logind) inside the window" >&2
      fi
    done
    bench_end_processes
    echo "$output round $round of $rounds done" >&2
  done
done

/usr/bin/python3 - "$results" "$seconds" "$rounds" "$binary" <<'PY'
import collections, statistics, sys
path, seconds, rounds, binary = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
data = collections.defaultdict(list)
for line in open(path):
    o, s, m, v = line.split()
    data[(o, s, m)].append(float(v))
# (output, subject, thread) -> [(wake-ups/s, CPU ms a minute)]; a thread is its name and its rank by id
# among the threads of that name in its round (the main thread and one it starts may share a name)
threads = collections.defaultdict(list)
rank = collections.Counter()
for r, o, s, name, tid, w, c in sorted((line.split() for line in open(path + ".threads")),
                                       key=lambda f: (f[0], f[1], f[2], f[3], int(f[4]))):
    key = (r, o, s, name)
    threads[(o, s, f"{name}#{rank[key]}")].append((float(w) / seconds, float(c) * 60.0 / seconds))
    rank[key] += 1
per_min = 60.0 / seconds
print(f"The last minute, {seconds:.0f} s measured, {rounds} rounds; norvaly = {binary}")
print("CPU and server CPU scaled to a minute; each cell: median (min-max)")
for o in ("file", "pulse"):
    if not any(key[0] == o for key in data):
        continue  # not measured this time
    print(f"\n{o}:")
    for s in ("norvaly_wav", "aplay", "norvaly_mp3", "mpg123"):
        cells = []
        for m, scale in (("cpu_ms", per_min), ("wakeups_per_s", 1), ("server_ms", per_min)):
            v = data[(o, s, m)]
            if v:
                cells.append(f"{m} {statistics.median(v) * scale:8.1f} ({min(v) * scale:.1f}-{max(v) * scale:.1f})")
        print(f"  {s:12} " + "   ".join(cells))
    for n, y in (("norvaly_wav", "aplay"), ("norvaly_mp3", "mpg123")):
        for m in ("cpu_ms", "wakeups_per_s", "server_ms"):
            a, b = data[(o, n, m)], data[(o, y, m)]
            if a and b and statistics.median(b) > 0:
                print(f"  {n} / {y} {m}: {statistics.median(a) / statistics.median(b):.2f}x")
    for n in ("norvaly_wav", "aplay", "norvaly_mp3", "mpg123"):
        print(f"  {n} per thread, median: wake-ups/s, CPU ms a minute")
        for (to, ts, name), v in sorted(threads.items()):
            if (to, ts) == (o, n) and any(w or c for w, c in v):
                print(f"    {name:28} {statistics.median(w for w, _ in v):8.2f} {statistics.median(c for _, c in v):9.1f}")
PY
