#!/usr/bin/env bash
# Checks that every C++ source of the repository is laid out as .clang-format
# says. Lists the files that differ and fails if there are any.
#   tools/check-format.sh         check only
#   tools/check-format.sh --fix   rewrite the files that differ in place
# CLANG_FORMAT names the program to use (default: clang-format-14 if it is
# there, else clang-format); other versions may lay out some lines otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
case "${1:-}" in
  "") ;;
  --fix) fix=true ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

if [ -z "${CLANG_FORMAT:-}" ]; then
  if command -v clang-format-14 >/dev/null; then CLANG_FORMAT=clang-format-14; else CLANG_FORMAT=clang-format; fi
fi
command -v "$CLANG_FORMAT" >/dev/null || { echo "$CLANG_FORMAT: not found" >&2; exit 2; }

# The C++ files of the tree, wherever they are (tools/source-files.sh says
# which, with git and without); a check of no file is a failure.
. tools/source-files.sh
mapfile -t files < <(source_files '*.cpp' '*.cc' '*.cxx' '*.h' '*.hpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C++ file found under $PWD" >&2
  exit 2
fi

differ=()
for f in "${files[@]}"; do
  if ! "$CLANG_FORMAT" --dry-run -Werror "$f" >/dev/null 2>&1; then differ+=("$f"); fi
done

if [ ${#differ[@]} -eq 0 ]; then
  echo "format: ${#files[@]} files as .clang-format says"
  exit 0
fi
if $fix; then
  "$CLANG_FORMAT" -i "${differ[@]}"
  printf 'formatted: %s\n' "${differ[@]}"
  exit 0
fi
printf 'not formatted: %s\n' "${differ[@]}"
echo "format: ${#differ[@]} of ${#files[@]} files differ; see them with '$CLANG_FORMAT --dry-run FILE'," \
  "or rewrite them with '$0 --fix'" >&2
exit 1
