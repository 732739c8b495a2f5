#!/usr/bin/env bash
# The long form of the kill test: writers of data files killed with SIGKILL at random moments
# under the address sanitizer, KILLS (default 500) times for each kind of writer (new files
# through unnamed and through named temporary files, a file replaced); a SEED replays an
# earlier run's delays.
#   scripts/killwrite.sh [KILLS [SEED]]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan --target test_kill_write
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:verify_asan_link_order=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
TENVRA_KILLWRITE_KILLS=${1:-500} TENVRA_KILLWRITE_SEED=${2:-} build/asan/tests/data/test_kill_write
