#!/usr/bin/env bash
# Whether the countdown window keeps answering while the sound server is gone: Norvaly in its last
# minute with a looped alarm through a headless PulseAudio; bench/pingwait.c sends the window a
# _NET_WM_PING every 50 ms for 10 s while the alarm plays (the yardstick), then the server is ended
# (by its pid) and the pings go on for 20 s, while the alarm's start is tried again and fails. One
# command:
#
#   bench/alarm_outage.sh [-r ROUNDS] [PATH-TO-NORVALY]
#
# (default 3 rounds). Prints p50, p99 and the longest answer per phase over all rounds, and the goal:
# p99 <= 20 ms through the outage. Norvaly's system bus points at a socket that does not exist.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
. bench/common.sh
bench_args "$@"
bench_scratch outage
mkdir "$tmp/bin" "$tmp/sounds"
bench_cc xmapwait x11
bench_cc pingwait x11
sox -n -r 44100 -c 2 -b 16 "$tmp/sounds/tone.wav" synth 10 sine 440 gain -6

for round in $(seq "$rounds"); do
  dir=$tmp/r$round
  bench_display_and_bus "$dir"
  mkdir -p "$dir/app"
  mkdir -m 700 "$dir/pulse"
  cp "$binary" "$dir/app/norvaly"
  printf '[General]\ntime=1\nshowhint=1\n[sound]\nenablesound=1\nloop=1\nvolumelevel=0\nfilepath=%s\n' \
    "$tmp/sounds/tone.wav" >"$dir/app/config.ini"
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/asound.conf"
  envs="${session_env[*]} PULSE_RUNTIME_PATH=$dir/pulse"
  # shellcheck disable=SC2086
  env $envs pulseaudio -n --daemonize=no --exit-idle-time=-1 --realtime=no --high-priority=no \
    -L "module-null-sink sink_name=cap rate=44100" -L module-native-protocol-unix >"$dir/pulse.log" 2>&1 &
  pulse=$!
  pids+=($!)
  for _ in $(seq 200); do
    # shellcheck disable=SC2086
    env $envs pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_SESSION_TYPE=x11 $envs \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no_system_bus" ALSA_CONFIG_PATH="$dir/asound.conf" \
    "$dir/app/norvaly" >"$dir/log" 2>&1 &
  pids+=($!)
  # shellcheck disable=SC2086
  env $envs "$tmp/bin/xmapwait" -t 60 -x TMainForm || { cat "$dir/log" >&2; exit 1; }
  # shellcheck disable=SC2086
  env $envs "$tmp/bin/pingwait" TForm2 10 >"$dir/playing"
  kill "$pulse"
  wait "$pulse" 2>/dev/null || true
  # shellcheck disable=SC2086
  env $envs "$tmp/bin/pingwait" TForm2 20 >"$dir/outage"
  bench_end_processes
  echo "round $round of $rounds done" >&2
done

/usr/bin/python3 - "$tmp" "$rounds" "$binary" <<'PY'
import os, statistics, sys
tmp, rounds, binary = sys.argv[1], int(sys.argv[2]), sys.argv[3]
print(f"_NET_WM_PING answers of the countdown window, ms, {rounds} rounds; norvaly = {binary}")
p99s = {}
for phase in ("playing", "outage"):
    values, lost = [], 0
    for r in range(1, rounds + 1):
        for line in open(os.path.join(tmp, f"r{r}", phase)):
            if line.strip() == "lost":
                lost += 1
            else:
                values.append(float(line))
    values.sort()
    p = lambda q: values[min(len(values) - 1, int(q * len(values)))]
    p99s[phase] = p(0.99)
    print(f"  {phase:8} {len(values):5} answers, {lost} lost: p50 {p(0.5):6.2f}  p99 {p(0.99):6.2f}  "
          f"longest {values[-1]:7.2f}")
print(f"  p99 through the outage / while playing: {p99s['outage'] / p99s['playing']:.2f}x")
print(f"Goal: p99 <= 20 ms through the outage: {'met' if p99s['outage'] <= 20 else 'NOT met'}")
PY
