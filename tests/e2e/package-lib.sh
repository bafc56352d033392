# Helpers for the package tests; each sources this file.

# package_export SOURCE DEST: copies the tree SOURCE into the new folder
# DEST as a release tarball holds it, without .git: the files that
# tools/source-files.sh lists (with git, those it tracks and the new ones it
# does not ignore).
package_export() {
  local source=$1 dest=$2
  rm -rf "$dest" && mkdir -p "$dest" || return 1
  (cd "$source" && . tools/source-files.sh && source_files '*') |
    tar -C "$source" --verbatim-files-from -T - -cf - | tar -C "$dest" -xf -
}

# package_version SOURCE: the version that project() gives in
# SOURCE/CMakeLists.txt.
package_version() { sed -n 's/^project(Dropwright VERSION \([^ )]*\).*/\1/p' "$1/CMakeLists.txt"; }

# package_release_date SOURCE: the release's date (YYYY-MM-DD) that
# SOURCE/CMakeLists.txt gives.
package_release_date() { sed -n 's/^set(DROPWRIGHT_RELEASE_DATE \([0-9-]*\))$/\1/p' "$1/CMakeLists.txt"; }

# package_missing TOOL...: the first TOOL that is not on the PATH; fails
# when all are there.
package_missing() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool"; return 0; }
  done
  return 1
}

# package_build SOURCE BUILD-DIR: a Release build of SOURCE in BUILD-DIR, as
# a package is built: the project's own Release flags and none of the
# environment's (CXXFLAGS, LDFLAGS), without the tests; then its package
# with cpack. Quiet; fails when a step fails.
package_build() {
  (
    set -e
    cmake -S "$1" -B "$2" -G "${PACKAGE_GENERATOR:-Ninja}" \
      ${PACKAGE_CXX_COMPILER:+-DCMAKE_CXX_COMPILER="$PACKAGE_CXX_COMPILER"} \
      -DCMAKE_BUILD_TYPE=Release -DDROPWRIGHT_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS= >/dev/null
    cmake --build "$2" -j 2 >/dev/null
    cd "$2" && cpack -G DEB >/dev/null
  )
}

# package_lint FILE...: lintian on the packages, .changes or .dsc files
# named, every tag shown down to the pedantic and experimental ones; fails,
# its report printed, when it names any tag at all or fails itself. Its
# complaint about running as root is not about a package.
package_lint() {
  local report status=0
  report=$(lintian --display-info --display-experimental --pedantic \
    --fail-on error,warning,info,pedantic,experimental "$@" 2>&1) || status=$?
  report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report")
  [ "$status" -eq 0 ] && [ -z "$report" ] && return 0
  echo "lintian (status $status) on ${*##*/}:"
  echo "$report"
  return 1
}

# package_workdir DIR: DIR made anew and empty, for a test's files.
package_workdir() { rm -rf "$1" && mkdir -p "$1"; }

# fail WHAT: a failure of the test, counted in `failures`.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
