#!/usr/bin/env bash
# The source package of debian/: dpkg-buildpackage -us -uc builds it from a
# tree exported without .git, and runs the suite in dh_auto_test without the
# tests that build packages; lintian on the .changes (source, package,
# debug symbols, build information) reports no error and no warning. The
# package holds the program in /usr/games, hardened, and the smoke test of
# debian/tests passes on it. A build under the nocheck profile builds no
# test and gives the same package, byte for byte. Skipped (status 77) where
# the Debian build tools or the build dependencies are missing.
set -u
: "${PACKAGE_SOURCE_DIR:?the source tree}" "${PACKAGE_WORK_DIR:?a directory for the build}"
. "$(dirname "$0")/package-lib.sh"

# The package build that this test starts must not run this test again,
# which would build a package inside it, and so on.
if [ -n "${PACKAGE_SOURCE_E2E_OUTER:-}" ]; then
  echo "FAIL: run inside the package build that $PACKAGE_SOURCE_E2E_OUTER started: debian/rules must leave out the tests that build packages"
  exit 1
fi
export PACKAGE_SOURCE_E2E_OUTER=$$

if tool=$(package_missing dpkg-buildpackage dpkg-checkbuilddeps dh lintian dpkg-deb readelf); then
  echo "skipped: $tool is missing (Debian packages dpkg-dev, debhelper, lintian, binutils)"
  exit 77
fi
version=$(package_version "$PACKAGE_SOURCE_DIR")
work="$PACKAGE_WORK_DIR/source"
package_workdir "$work"

# Nothing of the person building: the build takes the time of the
# changelog, the soak of the suite its own length, two jobs.
unset SOURCE_DATE_EPOCH SOAK_SECONDS DEB_BUILD_PROFILES
export DEB_BUILD_OPTIONS="parallel=2"

# build NAME [ARGUMENT...]: exports the tree to NAME/dropwright-VERSION and
# runs dpkg-buildpackage -us -uc ARGUMENT... there, its output in NAME.log.
build() {
  local name=$1
  shift
  local tree="$work/$name/dropwright-$version"
  package_export "$PACKAGE_SOURCE_DIR" "$tree" || { echo "FAIL: no exported tree at $tree"; exit 1; }
  (cd "$tree" && dpkg-buildpackage -us -uc "$@") > "$work/$name.log" 2>&1
}

unmet=$(cd "$PACKAGE_SOURCE_DIR" && dpkg-checkbuilddeps 2>&1)
if [ -n "$unmet" ]; then
  echo "skipped: the build dependencies are not all there: $unmet"
  exit 77
fi

if ! build full; then
  tail -n 60 "$work/full.log"
  echo "FAIL: dpkg-buildpackage failed; its output is in $work/full.log"
  exit 1
fi
log="$work/full.log"
# The suite ran, all of it passed, and no test of a package was in it.
grep -q '^ *dh_auto_test' "$log" || fail "dh_auto_test did not run"
grep -Eq '^100% tests passed, 0 tests failed out of [1-9]' "$log" || fail "no suite that passed in dh_auto_test"
for test in PackageE2E PackageLintE2E PackageReproducibleE2E PackageSourceE2E; do
  ! grep -Eq "Test +#[0-9]+: $test " "$log" || fail "$test ran inside the package build"
done

changes=("$work"/full/dropwright_"$version"_*.changes)
deb=("$work"/full/dropwright_"$version"_*.deb)
[ -f "${changes[0]}" ] && [ -f "${deb[0]}" ] || { echo "FAIL: no .changes or no .deb in $work/full"; exit 1; }

# lintian: every tag down to the pedantic ones is shown; only errors and
# warnings fail. Its complaint about running as root is not about the package.
report=$(lintian --display-info --pedantic --fail-on error,warning "${changes[0]}" 2>&1)
status=$?
report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report")
[ -n "$report" ] && echo "lintian: $report"
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (status $status)"
! grep -q 'hardening-' <<<"$report" || fail "lintian notes a binary that is not hardened"

# The package's files, and its program's hardening as dpkg-buildflags gave it.
root="$work/root"
dpkg-deb -x "${deb[0]}" "$root" || fail "dpkg-deb -x ${deb[0]}"
program="$root/usr/games/dropwright"
for file in usr/games/dropwright usr/share/man/man6/dropwright.6.gz usr/share/doc/dropwright/copyright \
  usr/share/doc/dropwright/changelog.gz usr/share/applications/org.example.dropwright.desktop \
  usr/share/icons/hicolor/scalable/apps/org.example.dropwright.svg usr/share/metainfo/org.example.dropwright.metainfo.xml; do
  [ -f "$root/$file" ] || fail "no $file in ${deb[0]##*/}"
done
if [ -f "$program" ]; then
  readelf -dW "$program" | grep -q 'FLAGS_1.*PIE' || fail "not a position-independent executable"
  readelf -dW "$program" | grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' || fail "no BIND_NOW"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
  readelf --dyn-syms -W "$program" | grep -q ' __stack_chk_fail' || fail "no stack protection"
  readelf --dyn-syms -W "$program" | grep -Eq ' __[a-z]+_chk@' || fail "no fortified call"
  smoke=$(DROPWRIGHT_PROGRAM="$program" sh "$PACKAGE_SOURCE_DIR/debian/tests/smoke") || fail "debian/tests/smoke: $smoke"
fi

# The nocheck profile: no test built, the same package.
if ! DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS="nocheck parallel=2" build nocheck -b; then
  tail -n 30 "$work/nocheck.log"
  fail "dpkg-buildpackage under the nocheck profile failed; its output is in $work/nocheck.log"
else
  ! compgen -G "$work/nocheck/dropwright-$version/obj-*/tests" >/dev/null || fail "the nocheck build built the tests"
  nocheck=("$work"/nocheck/dropwright_"$version"_*.deb)
  cmp -s "${deb[0]}" "${nocheck[0]}" || fail "the nocheck build's package differs from the full build's"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: dpkg-buildpackage and lintian on ${changes[0]##*/}"
