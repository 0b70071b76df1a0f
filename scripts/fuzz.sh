#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a given time.
#   scripts/fuzz.sh [SECONDS]      (default 60; CI runs 30)
# Seeds are in fuzz/corpus/<target>/; new inputs found go to build-fuzz/corpus.
# Prints, per target, the executions, the time and the outcome.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
TARVO_DEPS_FUZZ=1 scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVO_BUILD_FUZZ=ON -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

status=0
for target in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$target")
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  log=build-fuzz/$name.log
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/"$name"- "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz: $name: $runs executions in ${seconds}s, no crash"
  else
    echo "fuzz: $name: FAILED (see $log)"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
