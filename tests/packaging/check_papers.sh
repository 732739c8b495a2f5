#!/usr/bin/env bash
# check_papers.sh BUILD VERSION: the package's papers as installed. The licence text at the
# root, the copyright file in Debian's machine-readable format naming that licence, the
# Debian changelog and the AppStream metainfo at this version with the project's licence
# and home, and a manual page for every installed program that names it and its version.
source "$(dirname "$0")/stage.sh"
version=$2
source_dir=$(cd "$here/../.." && pwd)
doc=$usr/share/doc/tenvra7bu

license=$source_dir/LICENSE
head -2 "$license" | grep -q "GNU GENERAL PUBLIC LICENSE" || fail "LICENSE is not the GPL"
grep -q "Version 3, 29 June 2007" "$license" || fail "LICENSE is not version 3 of the GPL"
if [ -f /usr/share/common-licenses/GPL-3 ]; then
  cmp -s "$license" /usr/share/common-licenses/GPL-3 || fail "LICENSE differs from the GPL-3 text"
fi

copyright=$doc/copyright
[ "$(head -1 "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright is not in the machine-readable format 1.0"
grep -qx "Upstream-Name: Tenvra7BU" "$copyright" || fail "copyright names no Upstream-Name"
# Every License: of a Files paragraph has its text in a paragraph of its own.
for name in $(awk '/^Files:/{f=1} /^$/{f=0} f && /^License:/{print $2}' "$copyright"); do
  grep -qx "License: $name" "$copyright" || fail "no licence paragraph for $name"
  [ "$(grep -cx "License: $name" "$copyright")" -ge 2 ] || fail "licence $name has no text"
done
grep -q "either version 3 of the License, or" "$copyright" ||
  fail "copyright does not say GPL version 3 or later"
grep -q "/usr/share/common-licenses/GPL-3" "$copyright" ||
  fail "copyright does not point at the system's GPL-3 text"

out=$(mktemp -d "${TMPDIR:-/tmp}/tenvra-papers-XXXXXX")
trap 'rm -rf "$stage" "$out"' EXIT
zcat "$doc/changelog.gz" >"$out/changelog" || fail "changelog.gz is not gzip"
if command -v dpkg-parsechangelog >/dev/null; then
  [ "$(dpkg-parsechangelog -l "$out/changelog" -S Source)" = tenvra7bu ] ||
    fail "the changelog is not of tenvra7bu"
  [ "$(dpkg-parsechangelog -l "$out/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's newest entry is not version $version"
else
  head -1 "$out/changelog" | grep -q "^tenvra7bu ($version) " ||
    fail "the changelog's newest entry is not version $version"
fi

metainfo=$usr/share/metainfo/io.github.tenvra.Tenvra7BU.metainfo.xml
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" ||
  fail "metainfo has no project_license GPL-3.0-or-later"
grep -q '<url type="homepage">https://' "$metainfo" || fail "metainfo has no homepage url"
first_release=$(grep -o '<release [^>]*>' "$metainfo" | head -1)
[[ "$first_release" == *"version=\"$version\""* ]] ||
  fail "metainfo's newest release is not $version: $first_release"

for program in $(cd "$usr/bin" && ls); do
  page=$usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "no manual page for $program"
  zcat "$page" >"$out/$program.1" || fail "$page is not gzip"
  grep -q "^\.TH $(echo "$program" | tr a-z A-Z | sed 's/-/\\\\-/g') 1 .*\"Tenvra7BU $version\"" \
    "$out/$program.1" || fail "$program.1 has no title line for version $version"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$out/$program.1" 2>&1)
    [ -z "$warnings" ] || fail "$program.1: $warnings"
    groff -man -Tutf8 "$out/$program.1" 2>/dev/null | sed 's/.\x08//g' |
      grep -Eq "^ *$program +- " || fail "$program.1 does not name $program in NAME"
  fi
done
echo "papers: LICENSE, copyright, changelog $version, metainfo, $(ls "$usr/bin" | wc -w) manual pages"
