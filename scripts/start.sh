#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the simulated monitor.
# Without a display it runs offscreen and takes a scripted tour into ./tour/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tenvra7bu
exe=build/release/src/app/tenvra7bu
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  mkdir -p tour
  "$exe" --simulate --tour tour "$@"
  echo "No display: the tour's pictures are in $(pwd)/tour/"
else
  exec "$exe" --simulate "$@"
fi
