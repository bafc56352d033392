#!/usr/bin/env bash
# The release's version and date come from the project itself. A tree
# without debian/ (a release tarball, or one whose packager leaves debian/
# out) configures, builds and installs, its manual page and metainfo of the
# version and date of CMakeLists.txt; its CPack step fails and says what is
# missing. Where debian/changelog is there, its newest entry must be for
# the version of project(), of which a Debian version may add an epoch, a
# revision, a rebuild or an update: the configure takes each of those and
# fails, naming both versions, on another upstream version.
set -u
: "${PACKAGE_SOURCE_DIR:?the source tree}" "${PACKAGE_WORK_DIR:?a directory for the builds}"
. "$(dirname "$0")/package-lib.sh"

if tool=$(package_missing cmake cpack); then
  echo "skipped: $tool is missing"
  exit 77
fi
version=$(package_version "$PACKAGE_SOURCE_DIR")
date=$(package_release_date "$PACKAGE_SOURCE_DIR")
[ -n "$version" ] && [ -n "$date" ] || { echo "FAIL: no version or no release date in CMakeLists.txt"; exit 1; }
work="$PACKAGE_WORK_DIR/release"
package_workdir "$work"

# configure SOURCE BUILD-DIR: the program alone, without the tests; its
# output in BUILD-DIR.log.
configure() {
  cmake -S "$1" -B "$2" -G "${PACKAGE_GENERATOR:-Ninja}" \
    ${PACKAGE_CXX_COMPILER:+-DCMAKE_CXX_COMPILER="$PACKAGE_CXX_COMPILER"} -DDROPWRIGHT_BUILD_TESTS=OFF > "$2.log" 2>&1
}

# The newest changelog entry's version: whether the configure takes it.
tree="$work/changelog"
package_export "$PACKAGE_SOURCE_DIR" "$tree" || { echo "FAIL: no exported tree"; exit 1; }
title=$(head -n 1 "$tree/debian/changelog")
while read -r debian_version takes; do
  sed "1s/^dropwright ([^)]*)/dropwright ($debian_version)/" <<<"$title" > "$work/title"
  { cat "$work/title"; tail -n +2 "$PACKAGE_SOURCE_DIR/debian/changelog"; } > "$tree/debian/changelog"
  if configure "$tree" "$work/changelog-build"; then
    [ "$takes" = yes ] || fail "changelog $debian_version: the configure took it, but project() says $version"
  elif [ "$takes" = yes ]; then
    fail "changelog $debian_version: the configure failed: $(grep -A4 'CMake Error' "$work/changelog-build.log" | paste -sd ' ')"
  else
    # CMake wraps its messages: the words are read with the lines joined.
    said=$(tr -s ' \n' '  ' < "$work/changelog-build.log")
    grep -qF "newest entry is for $debian_version" <<<"$said" &&
      grep -qF "project() in CMakeLists.txt says $version" <<<"$said" ||
      fail "changelog $debian_version: the configure failed without naming both versions: $(cat "$work/changelog-build.log")"
  fi
done <<EOF_VERSIONS
$version yes
$version+b1 yes
$version-1 yes
1:$version-1 yes
$version-1~bpo12+1 yes
$version~rc1 yes
$version+deb12u1 yes
$version.1 no
1$version no
1:1$version-1 no
EOF_VERSIONS

# A tree without debian/.
tree="$work/upstream"
package_export "$PACKAGE_SOURCE_DIR" "$tree" && rm -rf "$tree/debian" || { echo "FAIL: no exported tree"; exit 1; }
build="$work/upstream-build"
if ! configure "$tree" "$build"; then
  cat "$build.log"
  echo "FAIL: a tree without debian/ does not configure"
  exit 1
fi
cmake --build "$build" -j 2 > "$build-build.log" 2>&1 || { cat "$build-build.log"; echo "FAIL: a tree without debian/ does not build"; exit 1; }
DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$build-install.log" 2>&1 ||
  { cat "$build-install.log"; echo "FAIL: a tree without debian/ does not install"; exit 1; }
[ -x "$work/root/usr/bin/dropwright" ] || fail "no program installed from the tree without debian/"
header=".TH DROPWRIGHT 6 $date \"Dropwright $version\" \"Games\""
[ "$(grep '^\.TH' "$work/root/usr/share/man/man6/dropwright.6")" = "$header" ] ||
  fail "manual page's header: wanted '$header', got '$(grep '^\.TH' "$work/root/usr/share/man/man6/dropwright.6")'"
grep -qF "<release version=\"$version\" date=\"$date\"/>" "$work/root/usr/share/metainfo/org.example.dropwright.metainfo.xml" ||
  fail "the metainfo has no release $version of $date"
said=$(cd "$build" && cpack -G DEB 2>&1) && fail "cpack in a tree without debian/: status 0"
grep -qF "debian/copyright is missing" <<<"$(tr -s ' \n' '  ' <<<"$said")" || fail "cpack in a tree without debian/ does not say what is missing: $said"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: the configure on changelog versions of $version and others, a tree without debian/ built and installed"
