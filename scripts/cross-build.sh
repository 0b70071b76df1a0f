#!/usr/bin/env bash
# Cross-builds tarvo, its tools and their tests for arm64 or armhf with Debian's cross
# compilers and the architecture's multiarch -dev packages, installing what is missing.
# Usage: scripts/cross-build.sh ARCH [BUILD_DIR] [CMAKE_OPTION...]
#   ARCH       arm64 or armhf
#   BUILD_DIR  defaults to build-ARCH
# Further arguments go to cmake's configure step (e.g. -DTARVO_BUILD_TESTS=OFF). The build
# uses cmake/toolchain-ARCH.cmake and -Werror; test executables run under qemu-user.
# TARVO_CROSS_TARGETS, when set, names the only targets to build (space-separated).
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case "$arch" in
  arm64 | armhf) ;;
  *)
    echo "usage: scripts/cross-build.sh arm64|armhf [BUILD_DIR] [CMAKE_OPTION...]" >&2
    exit 2
    ;;
esac
build_dir=${2:-build-$arch}
shift $(($# < 2 ? $# : 2))

# The build machine's tools, the cross compiler, qemu-user and the target's libraries (with
# ALSA's pulse plugin, which the device tests open through a private sound server).
packages=(
  cmake make pkg-config python3 "crossbuild-essential-$arch" qemu-user-static binfmt-support
  "libgtest-dev:$arch" "libgmock-dev:$arch" "libliquid-dev:$arch" "libsndfile1-dev:$arch"
  "libasound2-dev:$arch" "libpulse-dev:$arch" "libhamlib-dev:$arch" "libasound2-plugins:$arch"
)
case " $* " in *-DTARVO_BUILD_BENCH=ON*) packages+=("libbenchmark-dev:$arch") ;; esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "cross-build: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo dpkg --add-architecture "$arch"
  fi
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

# -Werror comes from the project's own compile options; FreeDV's pass is a bench tool of the
# build machine and is left out.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$arch.cmake" -DTARVO_BUILD_FREEDV=OFF "$@"
if [ -n "${TARVO_CROSS_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$build_dir" -j"$(nproc)" --target $TARVO_CROSS_TARGETS
else
  cmake --build "$build_dir" -j"$(nproc)"
fi
