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
