#!/usr/bin/env bash
# Runs the libFuzzer targets (the clang "fuzz" preset) for a given time.
#   scripts/fuzz.sh TARGET SECONDS   one target, e.g. scripts/fuzz.sh packets 600
#   scripts/fuzz.sh all SECONDS      every target, at most FUZZ_JOBS (6) at a time
#   scripts/fuzz.sh seeds            writes the seed corpus again from the project's encoders
# Each target grows its working corpus in build/fuzz/work/TARGET from the checked-in seeds
# (tests/fuzz/corpus/TARGET); a crashing input lands in build/fuzz/findings/TARGET/ and the
# log in build/fuzz/logs/TARGET.log. Copy a finding into the checked-in corpus once it is
# fixed: the replay tests of every other build run it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(packets control_records document timer_file data_file preference)
jobs=${FUZZ_JOBS:-6}

usage() {
  echo "usage: $0 TARGET|all SECONDS | $0 seeds" >&2
  echo "targets: ${targets[*]}" >&2
  exit 2
}

seeds() {
  cmake --preset debug >/dev/null
  cmake --build --preset debug --target fuzz_make_seeds tenvra-simulate
  build/debug/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus
  local tmp
  tmp=$(mktemp -d)
  build/debug/tools/tenvra-simulate/tenvra-simulate --type mouse --count 1 --seed 7 "$tmp" >/dev/null
  build/debug/tools/tenvra-simulate/tenvra-simulate --type rat --count 1 --seed 11 "$tmp" >/dev/null
  local n=0 f
  for f in "$tmp"/*; do
    n=$((n + 1))
    cp "$f" "tests/fuzz/corpus/data_file/seed-simulated-$n"
  done
  rm -rf "$tmp"
}

# The options a target needs beyond the common ones: data files are larger than the default.
extra_options() {
  case "$1" in
    data_file) echo "-max_len=20000" ;;
    *) echo "" ;;
  esac
}

run_one() {
  local target=$1 seconds=$2
  local work=build/fuzz/work/$target findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings" build/fuzz/logs
  # The targets write files (data files, timer files) for every input: keep them in memory.
  local tmp=/dev/shm
  [ -w "$tmp" ] || tmp=${TMPDIR:-/tmp}
  tmp=$(mktemp -d "$tmp/tenvra-fuzz-$target-XXXXXX")
  # shellcheck disable=SC2046
  local status=0
  TMPDIR=$tmp ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
      $(extra_options "$target") "$work" "tests/fuzz/corpus/$target" \
      >"build/fuzz/logs/$target.log" 2>&1 || status=$?
  rm -rf "$tmp"
  return $status
}

summary() {
  local target=$1 status=$2 log=build/fuzz/logs/$1.log
  local runs time
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  local found
  found=$(find "build/fuzz/findings/$target" -type f | wc -l)
  printf '%-16s %12s executions %6s s  %s finding(s)  exit %s\n' \
    "$target" "${runs:-?}" "${time:-?}" "$found" "$status"
}

[ $# -ge 1 ] || usage
if [ "$1" = seeds ]; then
  seeds
  exit 0
fi
[ $# -eq 2 ] || usage
[[ $2 =~ ^[0-9]+$ ]] || usage
chosen=("$1")
if [ "$1" = all ]; then
  chosen=("${targets[@]}")
elif [[ ! " ${targets[*]} " =~ " $1 " ]]; then
  usage
fi

scripts/deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${chosen[@]/#/fuzz_}"

declare -A pids
failed=0
for target in "${chosen[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n || true
  done
  run_one "$target" "$2" &
  pids[$target]=$!
done
for target in "${chosen[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  summary "$target" "$status"
  ((status == 0)) || failed=1
done
exit $failed
