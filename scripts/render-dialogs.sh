#!/usr/bin/env bash
# Renders every dialog offscreen to PNG files to look at: build/dialogs/ at the normal font
# size, build/dialogs-14pt/ at 14 points and build/dialogs-dark/ under a dark palette (or
# pass [--dark] a folder and a point size).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset debug >/dev/null
cmake --build --preset debug --target tenvra-render-dialogs
export QT_QPA_PLATFORM=offscreen
if [ $# -gt 0 ]; then
  build/debug/tools/render-dialogs/tenvra-render-dialogs "$@"
else
  build/debug/tools/render-dialogs/tenvra-render-dialogs build/dialogs
  build/debug/tools/render-dialogs/tenvra-render-dialogs build/dialogs-14pt 14
  build/debug/tools/render-dialogs/tenvra-render-dialogs --dark build/dialogs-dark
fi
