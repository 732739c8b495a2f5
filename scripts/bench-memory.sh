#!/usr/bin/env bash
# Resident memory of the program over many fast measurements: the program itself (the
# release build, --simulate) under a private X server, its simulated monitor sped up
# (TENVRA_BENCH_SIM_SPEED=SPEED) so that a measurement of about 12 s of the monitor's time
# takes a fraction of a second; each is started, and its result left, with the Enter key as
# a user would (S/S in View, then S/S in Result back to View). Every result is kept: a data
# file in the run's own data folder on the ordinary disk, a row in the study record's store
# there, a row in the history pane and in the session's log behind it. Every EVERY
# measurements the process's resident memory is sampled from /proc/PID/status (VmRSS, and
# its anonymous part RssAnon: the heap, where a leak or a growing container shows). The
# growth per measurement is the least-squares slope over the samples from WARMUP
# measurements on (the start-up and the first caches left out), printed next to what the
# history holds per row (the sizes of its row and of the session's record as this build
# lays them out, and the heap parts of the record's two ids).
# Left out: the X server's memory, the pages of the files and of the store in the system's
# cache (not the process's), the real pace (the monitor runs SPEED times its own; the
# frame's timers, the state poll and the link command run in real time, so a run has fewer
# of them per measurement than a real day has).
# BENCH_WRAP runs the program under a tool (for example "heaptrack -o FILE" to see where
# the memory that stays was taken; BENCH_END_SIGNAL=KILL then keeps what was live at the
# end as "leaked"); the process measured is then the program's own.
#   scripts/bench-memory.sh [MEASUREMENTS] [EVERY] [SPEED] [WARMUP]
#   (defaults: 10000, 250, 200, 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
every=${2:-250}
speed=${3:-200}
warmup=${4:-1000}
case "$count$every$speed$warmup" in *[!0-9]*)
  echo "usage: $0 [MEASUREMENTS] [EVERY] [SPEED] [WARMUP]" >&2; exit 2 ;; esac
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tenvra7bu
program=build/release/src/app/tenvra7bu
source scripts/bench-xvfb.sh

status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
data=$HOME/Documents/demo
files() { find "$data" -maxdepth 1 -type f -name 'A*' 2>/dev/null | wc -l; }

# shellcheck disable=SC2086 # the tool's words
TENVRA_BENCH_SIM_SPEED=$speed ${BENCH_WRAP:-} "$program" --simulate >"$work/program.log" 2>&1 &
pid=$!
bench_pids=("$pid")
if [ -n "${BENCH_WRAP:-}" ]; then # the program's own process: the one that shows the window
  deadline=$((SECONDS + 120))
  until window=$(xdotool search --all --onlyvisible --name '^Tenvra7BU' 2>/dev/null | head -n 1) \
    && [ -n "$window" ]; do
    ((SECONDS < deadline)) || { echo "no window" >&2; exit 1; }
    sleep 0.2
  done
  pid=$(xdotool getwindowpid "$window")
  bench_pids+=("$pid")
fi
answer_animal "$pid" || { echo "no Animal dialog answered" >&2; exit 1; }
deadline=$((SECONDS + 60))
until window=$(find_window "$pid" '^Tenvra7BU \(Connected\)') && [ -n "$window" ]; do
  ((SECONDS < deadline)) || { echo "not connected" >&2; exit 1; }
  sleep 0.2
done
xdotool windowfocus "$window" 2>/dev/null || true
sleep 1

samples=$work/samples
start_s=$(now_ms)
sample() { # sample MEASUREMENTS
  local t rss anon
  t=$(( $(now_ms) - start_s ))
  rss=$(status_kb "$pid" VmRSS)
  anon=$(status_kb "$pid" RssAnon)
  echo "$1 $t $rss $anon" >>"$samples"
  awk -v n="$1" -v t="$t" -v r="$rss" -v a="$anon" \
    'BEGIN { printf "| %d | %.0f s | %.1f MB | %.1f MB |\n", n, t / 1000, r / 1024, a / 1024 }'
}

# One measurement: S/S in View starts it; its data file marks its end; S/S in Result goes
# back to View. A start lost (the monitor not yet back in View) is pressed again after ten
# minutes of the monitor's time and 3 s.
press() { xdotool key --window "$window" Return 2>/dev/null || xdotool key Return; }
echo "| measurements | time | VmRSS | RssAnon |"
echo "|---|---|---|---|"
sample 0
done_count=0
retries=0
limit_ms=$(( 600000 / speed + 3000 ))
while ((done_count < count)); do
  press
  pressed=$(now_ms)
  until (( $(files) > done_count )); do
    if (( $(now_ms) - pressed > limit_ms )); then
      kill -0 "$pid" 2>/dev/null || { echo "the program ended" >&2; exit 1; }
      retries=$((retries + 1))
      press
      pressed=$(now_ms)
    fi
    sleep 0.01
  done
  done_count=$(files)
  press # back to View
  if ((done_count % every == 0)); then
    sample "$done_count"
  fi
done
sleep 1
sample "$done_count"
echo
# slope FROM: the least-squares growth a measurement of VmRSS and RssAnon, in KB, over the
# samples from FROM measurements on.
slope() {
  awk -v w="$1" '
    $1 >= w { n++; x += $1; y3 += $3; y4 += $4; xx += $1 * $1; xy3 += $1 * $3; xy4 += $1 * $4 }
    END {
      d = n * xx - x * x
      if (n < 2 || d == 0) { print "too few samples"; exit }
      printf "VmRSS %.2f KB, RssAnon %.2f KB a measurement\n", (n * xy3 - x * y3) / d, (n * xy4 - x * y4) / d
    }' "$samples"
}
echo "growth from $warmup measurements on (of $done_count, $retries starts pressed again): $(slope "$warmup")"
echo "growth over the last two thirds (from $((done_count / 3)) on): $(slope $((done_count / 3)))"
# What the history legitimately holds per row: its row and the session's record as this
# build lays them out, and the record's two ids (study record ids) on the heap.
cat >"$work/row_size.cpp" <<'EOF'
#include <algorithm>
#include <cstdio>
#include "data/session_log.h"
#include "study/study_identity.h"
#include "views/history_view.h"
int main() {
    const std::size_t id = NewRecordId().size() + 1;
    const std::size_t chunk = id > 15 ? std::max<std::size_t>(32, (id + 8 + 15) / 16 * 16) : 0;
    std::printf("%zu %zu %zu\n", sizeof(CHistoryRow), sizeof(CSessionRecord), 2 * chunk);
}
EOF
# shellcheck disable=SC2046 # the compiler's words
c++ -std=c++20 -fPIC -Isrc $(pkg-config --cflags Qt6Widgets) "$work/row_size.cpp" \
  src/study/study_identity.cpp -o "$work/row_size" $(pkg-config --libs Qt6Core)
read -r row record ids < <("$work/row_size")
awk -v a="$row" -v b="$record" -v c="$ids" 'BEGIN {
  printf "the history per row: %.2f KB (history row %d B, session record %d B, its two ids %d B on the heap; a vector grown by doubling may hold up to half as much again)\n",
    (a + b + c) / 1024, a, b, c }'
echo "data files: $(files), $(du -sk "$data" | cut -f1) KB on disk; study record store: $(du -sk "$HOME/.local/share" | cut -f1) KB on disk"
kill -s "${BENCH_END_SIGNAL:-TERM}" "$pid" 2>/dev/null || true
wait "${bench_pids[0]}" 2>/dev/null || true
bench_pids=()
