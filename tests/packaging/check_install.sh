#!/usr/bin/env bash
# check_install.sh BUILD: installs into a staging folder and checks every file's place, that
# the programs run from there, and that the desktop entry, metainfo and icon name each other.
source "$(dirname "$0")/stage.sh"

expected=$(grep -v '^#' "$here/installed_files.txt" | sort)
actual=$(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "installed files differ from installed_files.txt (< expected, > installed)"
fi
if [ "$(cd "$stage" && find . -mindepth 1 -maxdepth 1)" != "./usr" ]; then
  fail "files installed outside the prefix"
fi

for tool in tenvra7bu tenvra-dump tenvra-log tenvra-simulate; do
  [ -x "$usr/bin/$tool" ] || fail "bin/$tool is not executable"
done
for f in $(grep -v '^#' "$here/installed_files.txt" | grep -v '^bin/'); do
  [ "$(stat -c %a "$usr/$f")" = 644 ] || fail "$f is not mode 644"
done
# A tool from the staging folder finds nothing of the build tree it came from.
if "$usr/bin/tenvra-dump" >/dev/null 2>&1; then
  fail "tenvra-dump without arguments did not refuse"
fi

id=io.github.tenvra.Tenvra7BU
desktop=$usr/share/applications/$id.desktop
exec_name=$(desktop_value "$desktop" Exec | cut -d' ' -f1)
[ -x "$usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon=$(desktop_value "$desktop" Icon)
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
metainfo=$usr/share/metainfo/$id.metainfo.xml
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $id.desktop"
grep -q "<binary>$exec_name</binary>" "$metainfo" || fail "metainfo does not provide $exec_name"
grep -q 'TAG+="uaccess"' "$usr/lib/udev/rules.d/70-tenvra7bu-uaccess.rules" ||
  fail "the access rule lost its uaccess tag"
echo "installed layout: $(echo "$actual" | wc -l) files in place"
