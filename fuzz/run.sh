#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset) and runs each for SECONDS
# (default 60), starting from its seeds in fuzz/corpus/. Fails on the first
# finding; the input that caused it is kept in build/fuzz/findings/.
# New inputs found on the way go to a scratch folder, not to the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j 4

findings=build/fuzz/findings
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run() {
  local target=$1 corpus=$2 max_len=$3 log="$scratch/$1.log"
  mkdir -p "$scratch/$target"
  echo "== $target for ${seconds}s"
  local result=0
  "build/fuzz/fuzz/$target" "$scratch/$target" "fuzz/corpus/$corpus" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/$target-" -print_final_stats=1 > "$log" 2>&1 || result=$?
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
  if [ "$result" -ne 0 ]; then
    echo "$target: finding (status $result)"
    tail -n 40 "$log"
  fi
  return "$result"
}

passed=0 failed=0
for target in "KeyDecoderFuzz key_decoder" "NumberReadingFuzz number_reading"; do
  if run $target 1024; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
