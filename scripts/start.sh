#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the simulated monitor.
# Without a display it runs offscreen and takes the scripted tour into ./tour/: one
# measurement, its data file in ./tour/data/, and screenshots of every step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tenvra7bu
exe=build/release/src/app/tenvra7bu
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
  fi
  echo "No display: taking the scripted tour on a simulated monitor (about half a minute)."
  "$exe" --tour tour "$@"
else
  exec "$exe" --simulate "$@"
fi
