#!/usr/bin/env bash
# Cross-builds for arm64 or armhf (scripts/cross-build.sh) and runs the tests that run under
# qemu-user: CTest's label cross, or with --quick the label cross-quick (the engine's digests
# and golden tests, the unit suites, the exchange library, the contract and one chain on
# files), building only what that subset runs.
# Usage: scripts/cross-test.sh [--quick] ARCH [BUILD_DIR]
# The chain and the Python suites start the target's programs directly, so the kernel must
# hand them to qemu: binfmt_misc is mounted and qemu's entry enabled when they are not.
set -euo pipefail
cd "$(dirname "$0")/.."

label=cross targets=""
if [ "${1:-}" = --quick ]; then
  label=cross-quick targets=cross_quick
  shift
fi
arch=${1:-}
case "$arch" in
  arm64) binfmt_name=qemu-aarch64 ;;
  armhf) binfmt_name=qemu-arm ;;
  *)
    echo "usage: scripts/cross-test.sh [--quick] arm64|armhf [BUILD_DIR]" >&2
    exit 2
    ;;
esac
build_dir=${2:-build-$arch}

TARVO_CROSS_TARGETS=$targets scripts/cross-build.sh "$arch" "$build_dir"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || $sudo mount -t binfmt_misc binfmt_misc "$binfmt"
if ! grep -qx enabled "$binfmt/$binfmt_name" 2>/dev/null; then
  $sudo update-binfmts --enable "$binfmt_name"
fi

ctest --test-dir "$build_dir" -j"$(nproc)" --output-on-failure -L "^$label\$"
