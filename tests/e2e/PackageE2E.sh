#!/usr/bin/env bash
# The Debian package: made with cpack from a Release build of its own,
# unpacked with dpkg-deb. It holds the program in /usr/games, hardened and
# stripped, the compressed manual page with the version of project() in its
# header, the desktop entry and the metainfo, the copyright file and a
# changelog of that version; it names its maintainer and the libraries it
# needs, and the program in it starts, shows the menu that the manual page
# describes and leaves with status 0 on choice 3. Skipped (status 77) where
# the packaging tools are missing; without tmux everything but the start of
# the program is checked. PackageLintE2E lints the package that this test
# leaves, and PackageReproducibleE2E makes another to compare with it: this
# one is made under umask 022 with nothing set by the person building.
set -u
: "${PACKAGE_SOURCE_DIR:?the source tree}" "${PACKAGE_WORK_DIR:?a directory for the build}"

# The package of an earlier run goes before anything else, a skip included,
# so that PackageLintE2E never finds one that this run did not make; it
# lints only a package newer than the stamp of this run's start.
build="$PACKAGE_WORK_DIR/build"
root="$PACKAGE_WORK_DIR/root"
rm -rf "$root" "$build"/*.deb
mkdir -p "$build"
touch "$PACKAGE_WORK_DIR/PackageE2E.started"

. "$(dirname "$0")/package-lib.sh"
if tool=$(package_missing cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog file readelf); then
  echo "skipped: $tool is missing"
  exit 77
fi
umask 022
unset SOURCE_DATE_EPOCH

# The build is kept between runs, so that a run rebuilds only what changed.
# It has the project's own Release flags and none of the environment's
# (CXXFLAGS, LDFLAGS), as PackageReproducibleE2E's build has.
package_build "$PACKAGE_SOURCE_DIR" "$build" || { echo "FAIL: the package was not made"; exit 1; }

debs=("$build"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: wanted one package, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x $deb"; exit 1; }

E2E_PROGRAM="$root/usr/games/dropwright"
E2E_TMUX_OPTIONAL=1
. "$(dirname "$0")/lib.sh"

# Without dpkg-shlibdeps, or without file, the package step fails and says
# what is missing, instead of writing a package with no Depends field.
for tool in dpkg-shlibdeps file; do
  without="$PACKAGE_WORK_DIR/without-$tool"
  rm -rf "$without"
  mkdir -p "$without/bin"
  for other in dpkg-shlibdeps dpkg-parsechangelog file gzip; do
    [ "$other" = "$tool" ] || ln -s "$(command -v "$other")" "$without/bin/"
  done
  said=$(cd "$build" && PATH="$without/bin" "$(command -v cpack)" -G DEB -B "$without" 2>&1)
  status=$?
  [ "$status" -ne 0 ] || e2e_fail "cpack without $tool: status 0"
  grep -q "$tool not found" <<<"$said" || e2e_fail "cpack without $tool does not name it: $said"
  [ -z "$(find "$without" -name '*.deb')" ] || e2e_fail "cpack without $tool wrote a package"
done

[ -x "$E2E_PROGRAM" ] || e2e_fail "no program at usr/games/dropwright"
[ -z "$(find "$root/usr" -mindepth 1 -maxdepth 1 -name bin)" ] || e2e_fail "the package has a usr/bin"
page="$root/usr/share/man/man6/dropwright.6.gz"
[ -f "$page" ] || e2e_fail "no manual page at usr/share/man/man6/dropwright.6.gz"
doc="$root/usr/share/doc/dropwright"
head -n 1 "$doc/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  e2e_fail "no machine-readable copyright file at usr/share/doc/dropwright/copyright"
version=$(package_version "$PACKAGE_SOURCE_DIR")
e2e_expect_eq "Version" "$version" "$(dpkg-deb -f "$deb" Version)"
e2e_expect_eq "changelog's first line" "dropwright ($version) unstable; urgency=medium" \
  "$(zcat "$doc/changelog.gz" 2>/dev/null | head -n 1)"
e2e_expect_eq "manual page's header" \
  ".TH DROPWRIGHT 6 $(package_release_date "$PACKAGE_SOURCE_DIR") \"Dropwright $version\" \"Games\"" \
  "$(zcat "$page" 2>/dev/null | grep '^\.TH')"
for file in applications/org.example.dropwright.desktop icons/hicolor/scalable/apps/org.example.dropwright.svg \
  metainfo/org.example.dropwright.metainfo.xml; do
  [ -f "$root/usr/share/$file" ] || e2e_fail "no usr/share/$file"
done
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || e2e_fail "no Maintainer field"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || e2e_fail "Depends does not name libc6: '$(dpkg-deb -f "$deb" Depends)'"
e2e_expect_eq "Section" "games" "$(dpkg-deb -f "$deb" Section)"

# Hardened as Debian builds: position-independent, RELRO with every symbol
# bound at start, stack protection and fortified calls; stripped of symbols
# and of the .comment section.
if [ -f "$E2E_PROGRAM" ]; then
  readelf -hW "$E2E_PROGRAM" | grep -q 'Type: *DYN' || e2e_fail "not a position-independent executable"
  dynamic=$(readelf -dW "$E2E_PROGRAM")
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || e2e_fail "no PIE flag"
  grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || e2e_fail "no BIND_NOW"
  readelf -lW "$E2E_PROGRAM" | grep -q GNU_RELRO || e2e_fail "no RELRO segment"
  imports=$(readelf --dyn-syms -W "$E2E_PROGRAM")
  grep -q ' __stack_chk_fail' <<<"$imports" || e2e_fail "no stack protection (__stack_chk_fail)"
  grep -Eq ' __[a-z]+_chk@' <<<"$imports" || e2e_fail "no fortified call (__*_chk)"
  sections=$(readelf -SW "$E2E_PROGRAM")
  ! grep -q '\.symtab' <<<"$sections" || e2e_fail "not stripped: a .symtab section"
  ! grep -q '\.comment' <<<"$sections" || e2e_fail "a .comment section"
fi

choices=("1) Play" "2) Menu again (whatever for)" "3) Quit")
# The packaged program starts on a terminal and shows the menu's choices.
if [ "$E2E_HAVE_TMUX" = yes ]; then
  # The menu comes in several writes: wait for all of its choices.
  shows_choices() {
    local screen choice
    screen=$(e2e_screen | sed 's/ *$//')
    for choice in "${choices[@]}"; do grep -qxF -- "$choice" <<<"$screen" || return 1; done
  }
  e2e_start 80 24
  e2e_until 10 shows_choices ||
    e2e_fail "the program does not show the lines '${choices[*]}'; it shows: $(e2e_screen | sed 's/ *$//' | grep -v '^$' | tr '\n' '/')"
  e2e_keys 3 Enter
  e2e_expect_eq "exit status after choice 3" "0" "$(e2e_wait_exit)"
else
  echo "not run: the start of the packaged program, which needs tmux (Debian package tmux)"
fi

# The manual page lists the menu's choices as the program shows them.
if command -v groff >/dev/null && [ -f "$page" ]; then
  text=$(zcat "$page" | groff -man -Tascii -P-cbou 2>&1)
  for choice in "${choices[@]}"; do
    grep -qF -- "$choice" <<<"$text" || e2e_fail "the manual page shows no '$choice'"
  done
fi

e2e_finish
