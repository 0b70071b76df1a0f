#!/usr/bin/env bash
# Builds tarvo and its tools into build/ for a script that runs them, quietly: the whole
# output goes to a log, and only its end is shown when the build fails.
# Usage: scripts/build.sh WHO LOG   (WHO begins the script's lines, as "demo" or "channel")
set -euo pipefail
who=$1 log=$2
cd "$(dirname "$0")/.."
echo "$who: building (log in $log)"
if ! { cmake -S . -B build && cmake --build build -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "$who: the build failed" >&2
  exit 1
fi
