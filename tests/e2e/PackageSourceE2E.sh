#!/usr/bin/env bash
# The source package of debian/, built twice at the same time, each from a
# copy of the tree as a release tarball holds it (without .git), without
# the suite, which the test command runs outside:
# - "full": dpkg-buildpackage -us -uc with DEB_BUILD_OPTIONS=nocheck, the
#   source package, the package and its debug symbols. lintian names no
#   tag on its .changes (the .dsc, both .debs and the build information),
#   down to the pedantic and experimental ones, but those that the README
#   says stay (package_lint).
# - "nocheck": dpkg-buildpackage -b under the nocheck profile, which needs
#   no test dependency and builds no test, in another folder and in a git
#   checkout of its own: the same package byte for byte, and git status as
#   clean after the build as before it.
# The package holds the program in /usr/games, hardened, and the commands
# of debian/tests pass on it: the smoke test, and the terminal test, which
# drives the program on a terminal with the end-to-end scripts.
# With PACKAGE_SOURCE_SUITE=1 (as .ci/run sets it) the full build runs the
# suite in dh_auto_test as well, and it must pass there without the tests
# that build packages. Skipped (status 77) where the Debian build tools or
# the build dependencies are missing.
set -u
: "${PACKAGE_SOURCE_DIR:?the source tree}" "${PACKAGE_WORK_DIR:?a directory for the build}"
. "$(dirname "$0")/package-lib.sh"

# A package build that runs the suite must not run this test again, which
# would build a package inside it, and so on.
if [ -n "${PACKAGE_SOURCE_E2E_OUTER:-}" ]; then
  echo "FAIL: run inside the package build that $PACKAGE_SOURCE_E2E_OUTER started: debian/rules must leave out the tests that build packages"
  exit 1
fi
export PACKAGE_SOURCE_E2E_OUTER=$$

if tool=$(package_missing dpkg-buildpackage dpkg-checkbuilddeps dh lintian dpkg-deb readelf); then
  echo "skipped: $tool is missing (Debian packages dpkg-dev, debhelper, lintian, binutils)"
  exit 77
fi
unmet=$(cd "$PACKAGE_SOURCE_DIR" && dpkg-checkbuilddeps 2>&1)
if [ -n "$unmet" ]; then
  echo "skipped: the build dependencies are not all there: $unmet"
  exit 77
fi
version=$(package_version "$PACKAGE_SOURCE_DIR")
work="$PACKAGE_WORK_DIR/source"
package_workdir "$work"

# Nothing of the person building: the builds take the time of the
# changelog, the soak of the suite its own length, two jobs each.
unset SOURCE_DATE_EPOCH SOAK_SECONDS DEB_BUILD_PROFILES
suite=${PACKAGE_SOURCE_SUITE:-0}
[ "$suite" = 1 ] && full_options="parallel=2" || full_options="nocheck parallel=2"

# export NAME: the tree exported to NAME/dropwright-VERSION; prints its path.
export_tree() {
  local tree="$work/$1/dropwright-$version"
  package_export "$PACKAGE_SOURCE_DIR" "$tree" || { echo "FAIL: no exported tree at $tree" >&2; return 1; }
  echo "$tree"
}
full_tree=$(export_tree full) && nocheck_tree=$(export_tree nocheck) || exit 1

# The nocheck tree as a git checkout, all of it committed.
git_clean=
if command -v git >/dev/null; then
  (cd "$nocheck_tree" && git init -q && git add -A &&
    git -c user.name=Test -c user.email=test@example.org -c commit.gpgsign=false commit -q -m tree) ||
    { echo "FAIL: no git checkout at $nocheck_tree"; exit 1; }
  git_clean=$(git -C "$nocheck_tree" status --porcelain)
  [ -z "$git_clean" ] || fail "git status before the build: $git_clean"
  git_clean=yes
else
  echo "not checked: git status after the build (git is missing)"
fi

# Both builds at once, each its output in NAME.log; the nocheck build is
# waited for once the full build's package has been tried.
(cd "$full_tree" && DEB_BUILD_OPTIONS=$full_options dpkg-buildpackage -us -uc) > "$work/full.log" 2>&1 &
full_pid=$!
(cd "$nocheck_tree" && DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS="nocheck parallel=2" dpkg-buildpackage -us -uc -b) \
  > "$work/nocheck.log" 2>&1 &
nocheck_pid=$!
wait "$full_pid"
full_status=$?

if [ "$full_status" -ne 0 ]; then
  wait "$nocheck_pid"
  tail -n 60 "$work/full.log"
  echo "FAIL: dpkg-buildpackage failed; its output is in $work/full.log"
  exit 1
fi
log="$work/full.log"
if [ "$suite" = 1 ]; then
  # The suite ran, all of it passed, and no test of a package was in it.
  grep -q '^ *dh_auto_test' "$log" || fail "dh_auto_test did not run"
  grep -Eq '^100% tests passed, 0 tests failed out of [1-9]' "$log" || fail "no suite that passed in dh_auto_test"
  for test in PackageE2E PackageLintE2E PackageReproducibleE2E PackageSourceE2E PackageReleaseE2E; do
    ! grep -Eq "Test +#[0-9]+: $test " "$log" || fail "$test ran inside the package build"
  done
else
  ! compgen -G "$full_tree/obj-*/tests" >/dev/null || fail "the build under DEB_BUILD_OPTIONS=nocheck built the tests"
fi

changes=("$work"/full/dropwright_"$version"_*.changes)
deb=("$work"/full/dropwright_"$version"_*.deb)
[ -f "${changes[0]}" ] && [ -f "${deb[0]}" ] || { wait "$nocheck_pid"; echo "FAIL: no .changes or no .deb in $work/full"; exit 1; }

# lintian, in the background while the program is tried.
package_lint "${changes[0]}" > "$work/lintian.txt" 2>&1 &
lint_pid=$!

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
  # debian/tests/control's tests, run as autopkgtest runs them: from the
  # top of the source tree, on the package's program.
  grep -qx 'Tests: terminal' "$full_tree/debian/tests/control" || fail "debian/tests/control has no terminal test"
  smoke=$(DROPWRIGHT_PROGRAM="$program" sh "$full_tree/debian/tests/smoke") || fail "debian/tests/smoke: $smoke"
  status=0
  (cd "$full_tree" && E2E_PROGRAM="$program" sh debian/tests/terminal) > "$work/terminal.log" 2>&1 || status=$?
  case $status in
    0) ;;
    77) echo "not run: debian/tests/terminal was skipped: $(grep -E '^(skipped|---)' "$work/terminal.log" | paste -sd ' ')" ;;
    *) cat "$work/terminal.log"; fail "debian/tests/terminal on the package's program: status $status" ;;
  esac
fi

wait "$lint_pid" || { cat "$work/lintian.txt"; fail "lintian names tags on ${changes[0]##*/}"; }

# The nocheck profile: no test built, the same package, and the tree as
# clean as it was.
wait "$nocheck_pid"
nocheck_status=$?
if [ "$nocheck_status" -ne 0 ]; then
  tail -n 30 "$work/nocheck.log"
  fail "dpkg-buildpackage under the nocheck profile failed; its output is in $work/nocheck.log"
else
  ! compgen -G "$nocheck_tree/obj-*/tests" >/dev/null || fail "the nocheck build built the tests"
  nocheck=("$work"/nocheck/dropwright_"$version"_*.deb)
  cmp -s "${deb[0]}" "${nocheck[0]}" || fail "the nocheck build's package differs from the full build's"
  if [ -n "$git_clean" ]; then
    left=$(git -C "$nocheck_tree" status --porcelain)
    [ -z "$left" ] || fail "git status after dpkg-buildpackage: $(paste -sd ' ' <<<"$left")"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: dpkg-buildpackage and lintian on ${changes[0]##*/}, the same package under the nocheck profile, debian/tests on its program"
