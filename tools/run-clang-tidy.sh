#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy over the sources in src/, tests/support/
# and fuzz/ (and the headers they include from there). Prints the findings,
# and clang-tidy's own messages for each file it failed on, and fails if
# there are any.
#   tools/run-clang-tidy.sh [BUILD-DIR]
# BUILD-DIR holds compile_commands.json (default build/test, configured with
# the test preset when it is missing). CLANG_TIDY names the program (default:
# clang-tidy-14 if it is there, else clang-tidy); JOBS the number run at once
# (default: the processors, at most 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/test}

if [ -z "${CLANG_TIDY:-}" ]; then
  if command -v clang-tidy-14 >/dev/null; then CLANG_TIDY=clang-tidy-14; else CLANG_TIDY=clang-tidy; fi
fi
command -v "$CLANG_TIDY" >/dev/null || { echo "$CLANG_TIDY: not found" >&2; exit 2; }

if [ ! -f "$build/compile_commands.json" ]; then
  if [ "$build" = build/test ]; then
    cmake --preset test >/dev/null
  else
    echo "$build/compile_commands.json: not found; configure that build first" >&2
    exit 2
  fi
fi

jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 4 ] && jobs=4

. tools/source-files.sh
mapfile -t files < <(source_files 'src/*.cpp' 'tests/support/*.cpp' 'fuzz/*.cpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "clang-tidy: no file to check found under $root" >&2
  exit 2
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One clang-tidy per file; each writes its findings and its own messages
# (a file missing from the compile commands, a compiler error) to files of
# its own so that the reports do not interleave.
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c '
  name=$(echo "$4" | tr / _)
  "$1" -p "$2" --quiet --header-filter="^$3/(src|tests/support|fuzz)/" "$3/$4" > "$5/$name.txt" 2> "$5/$name.err" \
    || echo "$4" >> "$5/failed"
' sh "$CLANG_TIDY" "$build" "$root" {} "$out"

cat "$out"/*.txt
if [ -f "$out/failed" ]; then
  # What clang-tidy said besides its findings, for each file that failed.
  while read -r file; do
    err="$out/$(echo "$file" | tr / _).err"
    if [ -s "$err" ]; then
      echo "clang-tidy on $file:" >&2
      cat "$err" >&2
    fi
  done < <(sort "$out/failed")
  echo "clang-tidy: findings or errors in $(sort "$out/failed" | paste -sd ' ')" >&2
  exit 1
fi
echo "clang-tidy: ${#files[@]} files in src/, tests/support/ and fuzz/ without findings"
