#!/usr/bin/env bash
# The Debian package: made with cpack from a Release build of its own,
# unpacked with dpkg-deb. It holds the program and the manual page under
# /usr, names its maintainer and the libraries it needs, and the program in
# it starts, shows the menu that the manual page describes and leaves with
# status 0 on choice 3. Skipped (status 77) where the packaging tools are
# missing.
set -u
: "${PACKAGE_SOURCE_DIR:?the source tree}" "${PACKAGE_WORK_DIR:?a directory for the build}"

for tool in cpack dpkg-deb dpkg-shlibdeps file tmux; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing"
    exit 77
  fi
done

build="$PACKAGE_WORK_DIR/build"
root="$PACKAGE_WORK_DIR/root"
rm -rf "$root" "$build"/*.deb
mkdir -p "$build"

# The build is kept between runs, so that a run rebuilds only what changed.
set -e
cmake -S "$PACKAGE_SOURCE_DIR" -B "$build" -G "${PACKAGE_GENERATOR:-Ninja}" \
  ${PACKAGE_CXX_COMPILER:+-DCMAKE_CXX_COMPILER="$PACKAGE_CXX_COMPILER"} \
  -DCMAKE_BUILD_TYPE=Release -DDROPWRIGHT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
set +e

debs=("$build"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: wanted one package, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x $deb"; exit 1; }

E2E_PROGRAM="$root/usr/bin/dropwright"
. "$(dirname "$0")/lib.sh"

[ -x "$E2E_PROGRAM" ] || e2e_fail "no program at usr/bin/dropwright"
page="$root/usr/share/man/man6/dropwright.6"
[ -f "$page" ] || e2e_fail "no manual page at usr/share/man/man6/dropwright.6"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || e2e_fail "no Maintainer field"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || e2e_fail "Depends does not name libc6: '$(dpkg-deb -f "$deb" Depends)'"
e2e_expect_eq "Section" "games" "$(dpkg-deb -f "$deb" Section)"

e2e_start 80 24
e2e_wait_for "1) Play"
screen=$(e2e_screen)
e2e_keys 3 Enter
e2e_expect_eq "exit status after choice 3" "0" "$(e2e_wait_exit)"

# The manual page lists the menu's choices as the program shows them.
if command -v groff >/dev/null && [ -f "$page" ]; then
  text=$(groff -man -Tascii -P-cbou "$page" 2>&1)
  for choice in "1) Play" "2) Menu again (whatever for)" "3) Quit"; do
    grep -qxF -- "$choice" <<<"$screen" || e2e_fail "the program shows no line '$choice'"
    grep -qF -- "$choice" <<<"$text" || e2e_fail "the manual page shows no '$choice'"
  done
fi

e2e_finish
