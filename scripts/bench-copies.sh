#!/usr/bin/env bash
# Several copies of the program side by side, as on a lab PC with several monitors: 1, 4
# and 16 copies of the program itself (the release build), each `--simulate=N --device N`
# on its own simulated monitor streaming at the monitor's real rate, all under one private
# X server. For each count both ways run in turn, the program as it is and the hand-over
# and drawing of before the packet queue (TENVRA_BENCH_UNPACED=1), so both see the same
# machine. Each copy's share of one core is its own CPU time (from /proc) over SECONDS of
# streaming after every copy is connected and its Animal dialog answered; its resident
# memory is taken at the end. Left out: the X server's own CPU (one server for all copies,
# given on its own line) and the start-up.
#   scripts/bench-copies.sh [SECONDS] [COUNTS...]    (defaults: 60 s; 1 4 16)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(1 4 16)
case "$seconds${counts[*]}" in *[!0-9\ ]*) echo "usage: $0 [SECONDS] [COUNTS...]" >&2; exit 2 ;; esac
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tenvra7bu
program=build/release/src/app/tenvra7bu
source scripts/bench-xvfb.sh

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
resident_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

run() { # run COUNT WAY
  local count=$1 way=$2 pids=() i pid
  rm -rf "$HOME" && mkdir -p "$HOME"
  for i in $(seq 1 "$count"); do
    if [ "$way" = before ]; then
      TENVRA_BENCH_UNPACED=1 "$program" --simulate="$i" --device "$i" >"$work/copy-$i.log" 2>&1 &
    else
      "$program" --simulate="$i" --device "$i" >"$work/copy-$i.log" 2>&1 &
    fi
    pids+=($!)
  done
  bench_pids=("${pids[@]}")
  for pid in "${pids[@]}"; do
    answer_animal "$pid" || { echo "copy $pid: no Animal dialog answered" >&2; exit 1; }
  done
  for pid in "${pids[@]}"; do
    local deadline=$((SECONDS + 60))
    until [ -n "$(find_window "$pid" '^Tenvra7BU \(Connected\)')" ]; do
      ((SECONDS < deadline)) || { echo "copy $pid: not connected" >&2; exit 1; }
      sleep 0.2
    done
  done
  sleep 3 # streaming
  local before=() x0 t0 t1
  for pid in "${pids[@]}"; do before+=("$(cpu_ticks "$pid")"); done
  x0=$(cpu_ticks "$xvfb_pid")
  t0=$(date +%s%N)
  sleep "$seconds"
  t1=$(date +%s%N)
  local wall_s
  wall_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) / 1e9 }')
  i=0
  for pid in "${pids[@]}"; do
    awk -v w="$way" -v c="$count" -v n=$((i + 1)) -v d=$(($(cpu_ticks "$pid") - before[i])) \
      -v t="$ticks" -v s="$wall_s" -v r="$(resident_mb "$pid")" \
      'BEGIN { printf "| %s | %d | %d of %d | %.2f %% | %s MB |\n", w, c, n, c, 100 * d / t / s, r }'
    i=$((i + 1))
  done
  awk -v w="$way" -v c="$count" -v d=$(($(cpu_ticks "$xvfb_pid") - x0)) -v t="$ticks" -v s="$wall_s" \
    'BEGIN { printf "| %s | %d | the X server | %.2f %% | |\n", w, c, 100 * d / t / s }'
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bench_pids=()
}

echo "| way | copies | copy | CPU (share of one core) | resident memory |"
echo "|---|---|---|---|---|"
for count in "${counts[@]}"; do
  for way in now before; do
    run "$count" "$way"
  done
done
