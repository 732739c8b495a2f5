#!/usr/bin/env bash
# Instructions per second of streaming, a figure that the load of a shared machine does not
# move: one copy of the program itself (the release build), `--simulate=1 --device 1` at the
# monitor's real rate under a private X server, run under callgrind, which counts the
# instructions of all the program's threads (the simulated monitor's included) from 3 s after
# the copy is connected and its Animal dialog answered, for SECONDS. Both ways in turn each
# run: the program as it is and the hand-over and drawing of before the packet queue
# (TENVRA_BENCH_UNPACED=1). Left out: the kernel's work (system calls, wake-ups, the socket
# to the X server), the X server's own, and the start-up. Under callgrind the program runs
# some 50 times slower, so a packet's work takes longer than at full speed; the packets are
# the same 25 a second.
#   scripts/bench-instructions.sh [SECONDS] [RUNS]    (defaults: 20 s; 1 run)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
runs=${2:-1}
case "$seconds$runs" in *[!0-9]*) echo "usage: $0 [SECONDS] [RUNS]" >&2; exit 2 ;; esac
scripts/deps.sh valgrind
cmake --preset release >/dev/null
cmake --build --preset release --target tenvra7bu
program=build/release/src/app/tenvra7bu
source scripts/bench-xvfb.sh

run() { # run WAY
  local way=$1 pid out=$work/callgrind.out
  rm -rf "$HOME" && mkdir -p "$HOME"
  rm -f "$out"*
  local env=(env)
  [ "$way" = before ] && env+=(TENVRA_BENCH_UNPACED=1)
  "${env[@]}" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" \
    "$program" --simulate=1 --device 1 >"$work/copy.log" 2>&1 &
  pid=$!
  bench_pids=("$pid")
  answer_animal "$pid" || { echo "copy $pid: no Animal dialog answered" >&2; exit 1; }
  local deadline=$((SECONDS + 120))
  until [ -n "$(find_window "$pid" '^Tenvra7BU \(Connected\)')" ]; do
    ((SECONDS < deadline)) || { echo "copy $pid: not connected" >&2; exit 1; }
    sleep 0.5
  done
  sleep 3 # streaming
  callgrind_control -i on "$pid" >/dev/null 2>&1
  sleep "$seconds"
  callgrind_control -i off "$pid" >/dev/null 2>&1
  callgrind_control -d "$pid" >/dev/null 2>&1
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  bench_pids=()
  # The dump made on request holds the instructions counted while instrumented.
  local total
  total=$(cat "$out".* 2>/dev/null | awk '/^totals:/ { s += $2 } END { print s + 0 }')
  awk -v w="$way" -v t="$total" -v s="$seconds" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
    'BEGIN { printf "| %s | %.2f M/s | %s |\n", w, t / s / 1e6, l }'
}

echo "| way | instructions per second of streaming | load average |"
echo "|---|---|---|"
for _ in $(seq 1 "$runs"); do
  for way in now before; do
    run "$way"
  done
done
