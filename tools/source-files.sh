# Sourced by the tools and the tests: the files of the source tree, with or
# without git. Call from the top of the tree.

# source_files PATTERN...: the files that match any PATTERN (a path from
# the top, "*" matching "/" too, as git and find both read it), one a line,
# sorted. In a git checkout of its own these are the files git tracks and
# the new ones it does not ignore; elsewhere (a release tarball, a tree
# exported into another checkout, a machine without git) every file but
# those of .git, build/ and what a Debian build leaves (obj-*/ and
# debian/'s working folders), which .gitignore ignores too.
source_files() {
  local cdup
  if command -v git >/dev/null && [ -e .git ] && cdup=$(git rev-parse --show-cdup 2>/dev/null) && [ -z "$cdup" ]; then
    git ls-files --cached --others --exclude-standard -- "$@" | while read -r f; do [ -f "$f" ] && echo "$f"; done | sort -u
    return
  fi
  local match=() pattern
  for pattern in "$@"; do
    [ ${#match[@]} -eq 0 ] || match+=(-o)
    match+=(-path "./$pattern")
  done
  find . \( -path ./.git -o -path ./build -o -path './obj-*' -o -path ./debian/.debhelper \
    -o -path ./debian/dropwright -o -path ./debian/tmp \) -prune -o -type f \( "${match[@]}" \) -print |
    sed 's|^\./||' | sort -u
}
