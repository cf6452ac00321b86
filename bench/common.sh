# Shared by the benchmark scripts (sourced): a scratch folder whose processes end with the script,
# and a private X display with a plain session bus, whose policy lets replies reach the client so
# Qt's accessibility bridge does not sit waiting for them.

# bench_args "$@": the script's options, [-d SECONDS] (where $seconds has a default) [-r ROUNDS]
# [PATH-TO-NORVALY]; sets $seconds, $rounds and $binary. Without a path it builds the Release binary
# with the bench preset.
bench_args() {
  local opt options="r:" usage="[-r ROUNDS]"
  if [ -n "${seconds:-}" ]; then
    options="d:r:"
    usage="[-d SECONDS] [-r ROUNDS]"
  fi
  OPTIND=1
  while getopts "$options" opt; do
    case $opt in
      d) seconds=$OPTARG ;;
      r) rounds=$OPTARG ;;
      *) echo "usage: $0 $usage [PATH-TO-NORVALY]" >&2; exit 2 ;;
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
}

# bench_system_bus DIR: a private system bus with its socket in DIR/system (where the fake logind of the
# end-to-end tests expects it, which refuses any other bus) and that fake logind, logging to
# DIR/login1.log; returns once login1 answers. Sets $system_bus_address and $system_bus_pid.
bench_system_bus() {
  local dir=$1
  mkdir -p "$dir/system"
  # The bus configuration of the end-to-end harness, so both run the same private bus.
  /usr/bin/python3 -B -c 'import sys; sys.path.insert(0, "tests/e2e"); import norvaly_e2e as e2e
sys.stdout.write(e2e.BUS_CONFIG.format(type="system", socket=sys.argv[1]))' "$dir/system/system_bus_socket" \
    >"$dir/system/bus.conf"
  dbus-daemon --config-file="$dir/system/bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$dir/system/address" 2>/dev/null &
  system_bus_pid=$!
  pids+=($!)
  for _ in $(seq 200); do [ -s "$dir/system/address" ] && break; sleep 0.05; done
  system_bus_address="unix:path=$dir/system/system_bus_socket"
  DBUS_SYSTEM_BUS_ADDRESS=$system_bus_address TMPDIR=/tmp /usr/bin/python3 -B tests/e2e/fake_login1.py "$dir" \
    "$dir/login1.log" >"$dir/login1.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    DBUS_SYSTEM_BUS_ADDRESS=$system_bus_address busctl --system status org.freedesktop.login1 >/dev/null 2>&1 &&
      return 0
    sleep 0.05
  done
  echo "the fake logind did not start:" >&2
  cat "$dir/login1.out" >&2
  exit 1
}

# bench_cc NAME PACKAGE...: builds bench/NAME.c into $tmp/bin/NAME against the pkg-config PACKAGEs.
bench_cc() {
  local name=$1
  shift
  mkdir -p "$tmp/bin"
  cc -O2 -o "$tmp/bin/$name" "bench/$name.c" $(pkg-config --cflags --libs "$@")
}

# bench_scratch NAME: $tmp becomes a new folder; everything in $pids is ended, and $tmp removed, at exit.
bench_scratch() {
  tmp=$(mktemp -d "/tmp/norvaly-$1-XXXXXX")
  pids=()
  trap bench_cleanup EXIT
}
bench_end_processes() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
bench_cleanup() {
  bench_end_processes
  rm -rf "$tmp"
}

# bench_display_and_bus DIR: an Xvfb and a session bus with their files in DIR, and a home and a
# runtime folder there; sets $xvfb_started to the Xvfb's pid and $session_env to the variables
# that point a program at them.
bench_display_and_bus() {
  local dir=$1
  mkdir -p "$dir"
  mkdir -m 700 "$dir/home" "$dir/runtime"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_started=$!
  pids+=($!)
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" --print-address=3 \
    3>"$dir/bus_address" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$dir/display" ] && [ -s "$dir/bus_address" ] && break; sleep 0.05; done
  session_env=(DISPLAY=":$(head -n1 "$dir/display")" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
    DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$dir/bus_address")")
}

# bench_threads PID: per thread, "TID NAME SWITCHES CPU_NS" (voluntary + involuntary context switches,
# run time). Reading /proc wakes nobody.
bench_threads() {
  for t in /proc/"$1"/task/*; do
    [ -r "$t/status" ] || continue
    awk -v tid="${t##*/}" 'FNR == NR { cpu = $1; next } /^Name:/ { name = $2 }
      /^(non)?voluntary_ctxt_switches/ { n += $2 } END { if (name != "") print tid, name, n, cpu }' \
      "$t/schedstat" "$t/status" 2>/dev/null || true
  done
}

# bench_threads_begin NAME PID: the first reading of a program's threads ($tmp/NAME/threads0).
bench_threads_begin() {
  bench_threads "$2" >"$tmp/$1/threads0"
  : >"$tmp/$1/threads1"
}

# bench_threads_follow SECONDS NAME...: waits SECONDS, reading the threads of each program (its pid in
# prog_pid[NAME]) every second, so that a thread that ends inside the window (Qt's pool threads do,
# 30 s after their last task) keeps what it counted up to its last reading.
bench_threads_follow() {
  local s
  for _ in $(seq "$1"); do
    sleep 1
    for s in "${@:2}"; do bench_threads "${prog_pid[$s]}" >>"$tmp/$s/threads1"; done
  done
}

# bench_thread_deltas NAME: per thread of the program, "TID NAME SWITCHES CPU_NS" over the window: its
# last reading against its first (none: it began inside the window).
bench_thread_deltas() {
  awk 'NR == FNR { w0[$1] = $3; c0[$1] = $4; next }
    { name[$1] = $2; w1[$1] = $3; c1[$1] = $4 }
    END { for (t in w1) print t, name[t], w1[t] - w0[t], c1[t] - c0[t] }' "$tmp/$1/threads0" "$tmp/$1/threads1"
}
