#!/usr/bin/env bash
# Makes the user guide's pictures again (docs/images/): builds the program, takes the
# scripted tour offscreen on a simulated monitor and keeps its screenshots under the
# names the guide uses. Run it after a change to a window or dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tenvra7bu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
build/release/src/app/tenvra7bu --tour "$work/tour" >"$work/tour.log" 2>&1 || {
  cat "$work/tour.log" >&2
  exit 1
}

# The tour names each picture after what it shows ("NN-live.png", "NN-dialog-<title>.png");
# the guide's names follow from those. The Animal dialog of set-up and the Monitor settings
# share their title: the first of the two is the Animal dialog.
mkdir -p docs/images
shared_title=0
for shot in "$work"/tour/*.png; do
  name=$(basename "$shot" .png)
  name=${name#*-}
  case $name in
    dialog-tenvra7bu--id--1)
      shared_title=$((shared_title + 1))
      if [ "$shared_title" -eq 1 ]; then name=animal-dialog; else name=monitor-settings; fi ;;
    dialog-about-tenvra7bu) name=about ;;
    dialog-timermode) name=timer-mode ;;
    dialog-*) ;;
  esac
  cp "$shot" "docs/images/$name.png"
done
for needed in $(grep -o 'images/[a-z0-9-]*\.png' docs/user-guide.md | sort -u); do
  if [ ! -s "docs/$needed" ]; then
    echo "the guide shows docs/$needed, which the tour did not take" >&2
    exit 1
  fi
done
echo "Pictures in docs/images/:"
ls docs/images
