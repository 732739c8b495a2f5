#!/usr/bin/env bash
# Several copies of the program side by side, as on a lab PC with several monitors: each copy
# is the whole main window on its own simulated monitor, streaming at the monitor's real rate
# (bench_pipeline's latency and streaming runs). They run first alone, then COPIES at once;
# the table gives every copy's CPU, resident memory and read-to-drawn latency.
#   scripts/bench-copies.sh [COPIES] [SECONDS]     (defaults: 4 copies, 60 s of streaming)
set -euo pipefail
cd "$(dirname "$0")/.."
copies=${1:-4}
seconds=${2:-60}
case "$copies$seconds" in *[!0-9]*) echo "usage: $0 [COPIES] [SECONDS]" >&2; exit 2 ;; esac
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target bench_pipeline
bench=build/release/bench/frame/bench_pipeline
export QT_QPA_PLATFORM=offscreen TENVRA_BENCH_STREAM_S=$seconds
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {
  "$bench" --benchmark_filter='BM_(Latency|Streaming)' --benchmark_format=json >"$1" 2>"$1.err" ||
    { echo "bench_pipeline failed:" >&2; cat "$1.err" >&2; exit 1; }
}

echo "one copy alone ..."
run "$out/alone.json"
echo "$copies copies at once ..."
pids=()
for i in $(seq 1 "$copies"); do
  run "$out/copy-$i.json" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

# Google Benchmark's JSON: one object per run, its counters as "name": value lines.
summarise() {
  awk -v who="$2" '
    /"name":/ { run = $0 }
    function value() { v = $2; sub(/,$/, "", v); return v }
    run ~ /BM_Latency/ && /"median_ms":/ { med = value() }
    run ~ /BM_Latency/ && /"p99_ms":/ { p99 = value() }
    run ~ /BM_Latency/ && /"max_ms":/ { mx = value() }
    run ~ /BM_Streaming/ && /"cpu_percent_of_core":/ { cpu = value() }
    run ~ /BM_Streaming/ && /"resident_mb":/ { rss = value() }
    END { printf "| %s | %.2f %% | %.0f MB | %.2f / %.2f / %.1f ms |\n", who, cpu, rss, med, p99, mx }
  ' "$1"
}
echo
echo "| copy | CPU (share of one core) | resident memory | read to drawn: median / p99 / max |"
echo "|---|---|---|---|"
summarise "$out/alone.json" "alone"
for i in $(seq 1 "$copies"); do summarise "$out/copy-$i.json" "$i of $copies"; done
