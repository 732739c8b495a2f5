#!/usr/bin/env bash
# Start-up of the whole program as a user sees it: from exec to its window shown, and to
# "Tenvra7BU (Connected)" in its title, on the simulated monitor under a private X server,
# over several runs (each a new process with a new profile). Timed from outside the
# process, by polling the X server for the window every few milliseconds (the resolution of
# the figures); the connect tick runs once a second, so about 2 s is the floor of the
# second figure. Left out: loading the program from a cold disk cache (the first run warms
# it and is not counted).
#   scripts/bench-startup.sh [RUNS] [PROGRAM]      (defaults: 7 runs, the release build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
program=${2:-build/release/src/app/tenvra7bu}
case "$runs" in *[!0-9]*|"") echo "usage: $0 [RUNS] [PROGRAM]" >&2; exit 2 ;; esac
if [ $# -lt 2 ]; then
  scripts/deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release --target tenvra7bu
fi
source scripts/bench-xvfb.sh

shown=()
connected=()
for run in $(seq 0 "$runs"); do
  rm -rf "$HOME" && mkdir -p "$HOME"
  start=$(date +%s%N)
  "$program" --simulate >"$work/app.log" 2>&1 &
  pid=$!
  bench_pids=("$pid")
  t_shown=
  t_conn=
  deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)) && [ -z "$t_conn" ]; do
    w=$(find_window "$pid" '^Tenvra7BU')
    if [ -n "$w" ] && [ -z "$t_shown" ]; then t_shown=$(date +%s%N); fi
    if [ -n "$w" ] && [ -n "$(find_window "$pid" '^Tenvra7BU \(Connected\)')" ]; then
      t_conn=$(date +%s%N)
    fi
    sleep 0.002
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  [ -n "$t_conn" ] || { echo "run $run: not connected within 60 s" >&2; cat "$work/app.log" >&2; exit 1; }
  if ((run > 0)); then # the first run only warms the caches
    shown+=($(((t_shown - start) / 1000000)))
    connected+=($(((t_conn - start) / 1000000)))
  fi
done

stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "min %d / median %d / max %d ms", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
echo "runs: $runs"
echo "exec to the window shown:          $(stats "${shown[@]}")"
echo "exec to \"Tenvra7BU (Connected)\":   $(stats "${connected[@]}")"
