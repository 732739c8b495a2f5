#!/usr/bin/env bash
# check_deb.sh BUILD VERSION: builds the Debian package from BUILD with CPack and checks its
# control fields (a maintainer that names the project, the home the metainfo names), its
# dependencies (Qt, libusb, SQLite and the C and C++ runtimes, nothing more; Qt's Wayland plugin
# recommended), that it holds exactly the installed files, and, where lintian is installed,
# that lintian finds no error in it. Exits 77 (skipped) without dpkg's tools.
set -euo pipefail
build=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (Debian packages dpkg-dev and cmake)"
    exit 77
  fi
done
out=$(mktemp -d "${TMPDIR:-/tmp}/tenvra-deb-XXXXXX")
trap 'rm -rf "$out"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb=$out/tenvra7bu_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$out" >&2; fail "no $(basename "$deb")"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tenvra7bu ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
if field Description | grep -q '^ *;'; then
  fail "the description's lines were joined as a list"
fi
# Qt picks its Wayland plugin on a Wayland desktop when it is there, else runs through
# XWayland with the X11 plugin that libqt6gui6 holds.
[ "$(field Recommends)" = qt6-wayland ] || fail "Recommends: $(field Recommends)"
[ -z "$(field Suggests)$(field Pre-Depends)" ] ||
  fail "the package asks for more than its Depends and Recommends"
maintainer=$(field Maintainer)
[[ "$maintainer" =~ ^Tenvra7BU\ project\ \<[^@\ ]+@[^\>\ ]+\>$ ]] ||
  fail "Maintainer does not name the project: $maintainer"
[[ "$maintainer" != *.invalid\>* && "$maintainer" != *example.* ]] ||
  fail "Maintainer is a placeholder: $maintainer"
homepage=$(sed -n 's|.*<url type="homepage">\(.*\)</url>.*|\1|p' \
  "$here/../../dist/io.github.tenvra.Tenvra7BU.metainfo.xml")
[ "$(field Homepage)" = "$homepage" ] || fail "Homepage: $(field Homepage), metainfo: $homepage"

# Package names without their version constraints, one a line.
depends=$(field Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | grep -v '^$' | sort -u)
allowed="libc6 libgcc-s1 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libusb-1.0-0
libsqlite3-0 libpq5"
for p in $depends; do
  [[ " $(echo $allowed) " == *" ${p%%|*} "* ]] || fail "unexpected dependency $p"
done
for p in libqt6core6 libqt6gui6 libqt6widgets6 libusb-1.0-0 libsqlite3-0 libpq5; do
  grep -qx "$p" <<<"$depends" || fail "missing dependency $p (Depends: $(field Depends))"
done
# The X11 platform plugin comes with a package the program depends on.
xcb_owner=$(dpkg -S '*/qt6/plugins/platforms/libqxcb.so' 2>/dev/null | cut -d: -f1 | head -1)
if [ -n "$xcb_owner" ]; then
  grep -qx "$xcb_owner" <<<"$depends" || fail "Qt's X11 plugin is in $xcb_owner, not a Depends"
fi

expected=$(grep -v '^#' "$here/installed_files.txt" | sed 's|^|usr/|' | sort)
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '/$' | sort)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "package files differ from installed_files.txt (< expected, > packaged)"
fi
dpkg-deb -e "$deb" "$out/control"
for script in postinst postrm; do
  [ -x "$out/control/$script" ] || fail "$script missing or not executable"
done
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 ||
    { cat "$out/lintian.log" >&2; fail "lintian found errors"; }
  lint="lintian: no errors, $(grep -c '^W:' "$out/lintian.log" || true) warnings"
else
  lint="lintian is not installed (Debian package lintian): not checked"
fi
echo "$(basename "$deb"): $(echo "$actual" | wc -l) files; Depends: $(field Depends); $lint"
