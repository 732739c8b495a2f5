# Sourced by the benchmark scripts: a private X server for this run (no window manager),
# a private home for the program, and helpers to find its windows. Sets DISPLAY, HOME and
# the XDG folders; work is this run's temporary folder, removed with the server at exit.
work=$(mktemp -d "${TMPDIR:-/tmp}/tenvra-bench.XXXXXX")
export TENVRA_DEBUG_LOG_BLOCK=/NX7B-bench-$$
xvfb_pid=
bench_pids=()
# Under set -e a kill of a process already gone would end the cleanup there, leaving the X
# server running and the folder behind.
bench_cleanup() {
  for p in "${bench_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null
  rm -rf "$work"
  rm -f "/dev/shm$TENVRA_DEBUG_LOG_BLOCK"
}
trap bench_cleanup EXIT
trap "exit 1" INT TERM HUP # the EXIT trap then stops what this run started

# now_ms: milliseconds on the monotonic clock.
now_ms() { awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime; }

export XAUTHORITY=$work/xauthority
touch "$XAUTHORITY"
xauth -q add :0 . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" -screen 0 "${BENCH_SCREEN:-1920x1080x24}" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "no X server: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$work/display")
xauth -q add "$DISPLAY" . "$(xauth list :0 | awk '{print $3}')"

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_DOCUMENTS_DIR=$HOME/Documents XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

# find_window PID PATTERN: a visible window of that process whose title matches.
find_window() {
  xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1 || true
}
# answer_animal PID: the Animal dialog of set-up closed with Enter, as a user would.
answer_animal() {
  local dialog deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    dialog=$(find_window "$1" '^Tenvra7BU: ID->')
    if [ -n "$dialog" ]; then
      # Without a window manager, other copies' windows may cover it: raised first.
      xdotool windowraise "$dialog" 2>/dev/null
      xdotool windowfocus "$dialog" 2>/dev/null
      xdotool mousemove --window "$dialog" 60 10 click 1 2>/dev/null
      sleep 0.2
      xdotool key Return 2>/dev/null
      sleep 0.3
      [ -z "$(find_window "$1" '^Tenvra7BU: ID->')" ] && return 0
    fi
    sleep 0.2
  done
  return 1
}
