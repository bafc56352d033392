#!/usr/bin/env bash
# The static-check tools find their files without git: tools/check-format.sh
# and tools/run-clang-tidy.sh list as many files in a tree exported without
# .git, and in the tree itself with git gone from the PATH, as in the tree
# as it is; in a tree without C++ files both fail and say so. The tools run
# with `true` for clang-format and clang-tidy: this is about which files
# they check, not about the files.
set -u
: "${PACKAGE_SOURCE_DIR:?the source tree}" "${PACKAGE_WORK_DIR:?a directory to work in}" \
  "${PACKAGE_BINARY_DIR:?a build directory with compile_commands.json}"
. "$(dirname "$0")/package-lib.sh"

work=$PACKAGE_WORK_DIR
package_workdir "$work"

# counts TREE [PATH]: the files that each tool checks in TREE, as
# "FORMAT TIDY", with PATH as the PATH if given.
counts() {
  local tree=$1 path=${2:-$PATH} format tidy
  format=$(PATH=$path CLANG_FORMAT=true "$tree/tools/check-format.sh" 2>&1) || { echo "check-format: $format"; return 1; }
  tidy=$(PATH=$path CLANG_TIDY=true "$tree/tools/run-clang-tidy.sh" "$PACKAGE_BINARY_DIR" 2>&1) || { echo "run-clang-tidy: $tidy"; return 1; }
  echo "$(sed -n 's/^format: \([0-9]*\) files.*/\1/p' <<<"$format") $(sed -n 's/^clang-tidy: \([0-9]*\) files.*/\1/p' <<<"$tidy")"
}

here=$(counts "$PACKAGE_SOURCE_DIR") || { echo "FAIL: in the tree: $here"; exit 1; }
read -r format tidy <<<"$here"
[ "${format:-0}" -gt 0 ] && [ "${tidy:-0}" -gt 0 ] || fail "in the tree, the tools count '$here'"

package_export "$PACKAGE_SOURCE_DIR" "$work/export" || { echo "FAIL: no exported tree"; exit 1; }
[ ! -e "$work/export/.git" ] || fail "the exported tree has a .git"
got=$(counts "$work/export") || fail "in the exported tree: $got"
[ "$got" = "$here" ] || fail "the counts in the exported tree: '$got', in the tree: '$here'"

# A PATH of everything on this one but git.
nogit="$work/no-git-bin"
mkdir -p "$nogit"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || continue
  find "$dir" -maxdepth 1 \( -type f -o -type l \) ! -name git -exec ln -s {} "$nogit/" \; 2>/dev/null
done
PATH=$nogit command -v git >/dev/null && fail "git is still on the PATH without git"
got=$(counts "$PACKAGE_SOURCE_DIR" "$nogit") || fail "in the tree without git on the PATH: $got"
[ "$got" = "$here" ] || fail "the counts without git on the PATH: '$got', with it: '$here'"

# No C++ file: a failure, not a pass over nothing.
mkdir -p "$work/empty"
cp -r "$PACKAGE_SOURCE_DIR/tools" "$work/empty/"
said=$(CLANG_FORMAT=true "$work/empty/tools/check-format.sh" 2>&1) && fail "check-format passed on no file: $said"
grep -q 'no C++ file' <<<"$said" || fail "check-format on no file says: $said"
said=$(CLANG_TIDY=true "$work/empty/tools/run-clang-tidy.sh" "$PACKAGE_BINARY_DIR" 2>&1) &&
  fail "run-clang-tidy passed on no file: $said"
grep -q 'no file to check' <<<"$said" || fail "run-clang-tidy on no file says: $said"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: $format files for the format check and $tidy for clang-tidy, with git and without"
