#!/usr/bin/env bash
# validate.sh BUILD desktop|appstream: the installed desktop entry or metainfo through its
# validator. Exits 77 (skipped) with the reason when the validator is not installed.
source "$(dirname "$0")/stage.sh"
id=io.github.tenvra.Tenvra7BU

case "${2:-}" in
  desktop)
    tool=desktop-file-validate package=desktop-file-utils
    args=("$usr/share/applications/$id.desktop")
    ;;
  appstream)
    tool=appstreamcli package=appstream
    args=(validate --no-net --explain "$usr/share/metainfo/$id.metainfo.xml")
    ;;
  *)
    fail "usage: validate.sh BUILD desktop|appstream"
    ;;
esac
if ! command -v "$tool" >/dev/null; then
  echo "SKIPPED: $tool is not installed (Debian package $package; scripts/deps.sh installs it)"
  exit 77
fi
output=$("$tool" "${args[@]}" 2>&1) || { echo "$output" >&2; fail "$tool refused the file"; }
# desktop-file-validate passes hints silently; a warning is a fault to mend too.
if [ "$2" = desktop ] && [ -n "$output" ]; then
  echo "$output" >&2
  fail "desktop-file-validate reported problems"
fi
echo "$output"
echo "$tool: valid"
