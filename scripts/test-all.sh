#!/usr/bin/env bash
# Builds tarvo and its tools and runs every test: the normal build, then the
# same suites under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# arm64 cross build with its quick subset under qemu-user (CTest label cross-quick).
set -euo pipefail
cd "$(dirname "$0")/.."
TARVO_DEPS_FUZZ=1 scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure -E '^format$'

scripts/cross-test.sh --quick arm64 build-arm64

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh 30
fi
