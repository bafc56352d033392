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
# its report printed, on any error or warning, on any other tag that the
# README does not name under "Lintian tags that stay", on anything else it
# says, and when it fails itself. Its complaint about running as root is
# not about a package.
package_lint() {
  local report status=0 line tag left=() staying
  staying=$(package_staying_tags) || { echo "no list of the lintian tags that stay in the README"; return 1; }
  report=$(lintian --display-info --display-experimental --pedantic \
    --fail-on error,warning "$@" 2>&1) || status=$?
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    [ "$line" = 'running with root privileges is not recommended!' ] && continue
    # "I: dropwright source: out-of-date-standards-version 4.6.2 ...": a
    # tag below the warnings, kept where the README names it.
    if [[ $line =~ ^[IPX]:\ [^:]+:\ ([a-z0-9][a-z0-9+.-]*) ]]; then
      tag=${BASH_REMATCH[1]}
      grep -qxF -- "$tag" <<<"$staying" && continue
    fi
    left+=("$line")
  done <<<"$report"
  [ "$status" -eq 0 ] && [ ${#left[@]} -eq 0 ] && return 0
  echo "lintian (status $status) on ${*##*/}:"
  printf '%s\n' "${left[@]}"
  return 1
}

# package_staying_tags: the tags that the README's table "Lintian tags that
# stay" names, one a line (its rows begin with the tag in backquotes); fails
# when there is no such table.
package_staying_tags() {
  local readme
  readme="$(dirname "${BASH_SOURCE[0]}")/../../README.md"
  [ -f "$readme" ] || return 1
  sed -n '/^#* *Lintian tags that stay/,/^#/p' "$readme" | sed -n 's/^| `\([a-z0-9+.-]*\)` |.*/\1/p' | grep .
}

# package_workdir DIR: DIR made anew and empty, for a test's files.
package_workdir() { rm -rf "$1" && mkdir -p "$1"; }

# fail WHAT: a failure of the test, counted in `failures`.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
