#!/usr/bin/env bash
# The long form of the whole-program soak: the main window on the simulated monitor under the
# address sanitizer, CYCLES (default 1000) unplug/replug cycles at random moments and as many
# fast measurements, each checked against what the monitor sent. The real-time goals are
# judged too (TENVRA_SOAK_STRICT=1): the user-interface thread never more than 16.7 ms in one
# event, every stop within one second, the link back within two seconds of a replug.
#   scripts/soak.sh [CYCLES]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan --target test_integration_soak
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:verify_asan_link_order=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
TENVRA_SOAK_STRICT=1 TENVRA_SOAK_CYCLES=${1:-1000} build/asan/tests/integration/test_integration_soak
