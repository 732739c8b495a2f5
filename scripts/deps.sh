#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing; extra
# package names on the command line are installed too (scripts/fuzz.sh asks for clang).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkgconf
  qt6-base-dev libusb-1.0-0-dev libsqlite3-dev libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev
  fonts-dejavu-core
  xvfb xauth xdotool x11-apps netpbm poppler-utils
  desktop-file-utils appstream
  python3 lintian
  postgresql-15
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
