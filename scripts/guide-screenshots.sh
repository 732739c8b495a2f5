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

# The tour numbers its pictures in the order it took them: the Animal dialog of set-up,
# the live sweep, the recording, the result, the About box, the Monitor settings and the
# Timer Mode dialog.
shots=("$work"/tour/*.png)
names=(animal-dialog live recording result about monitor-settings timer-mode)
if [ "${#shots[@]}" -ne "${#names[@]}" ]; then
  echo "the tour took ${#shots[@]} pictures, the guide expects ${#names[@]}:" >&2
  printf '  %s\n' "${shots[@]}" >&2
  exit 1
fi
mkdir -p docs/images
for i in "${!names[@]}"; do
  cp "${shots[$i]}" "docs/images/${names[$i]}.png"
done
echo "Pictures in docs/images/:"
ls docs/images
