# Sourced by the packaging checks: installs BUILD (the first argument) as the package does,
# below DESTDIR=$stage with prefix /usr, and removes the staging folder on exit.
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/tenvra-stage-XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The first value of key in a .desktop file's main group.
desktop_value() {
  sed -n "s/^$2=//p" "$1" | head -1
}
