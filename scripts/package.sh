#!/usr/bin/env bash
# Builds the Debian packages of tarvo and its tools for amd64 (native), arm64 and armhf
# (cross, with scripts/cross-build.sh), each with its Depends computed for its architecture.
# Usage: scripts/package.sh [OUT_DIR]   (defaults to out/packages)
# The build directories are OUT_DIR/build-ARCH; the packages are OUT_DIR/tarvo_*_ARCH.deb.
# TARVO_PACKAGE_ARCHS, when set, names the only architectures to build (space-separated).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-out/packages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
archs=${TARVO_PACKAGE_ARCHS:-amd64 arm64 armhf}

# Neither the tests nor the benches go into a package.
options=(-DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_BENCH=OFF
  -DTARVO_BUILD_FREEDV=OFF -DTARVO_BUILD_FUZZ=OFF -DTARVO_SANITIZE=OFF)
scripts/install-deps.sh
for arch in $archs; do
  build=$out/build-$arch
  echo "package: building $arch in $build"
  case "$arch" in
    amd64)
      cmake -S . -B "$build" "${options[@]}"
      cmake --build "$build" -j"$(nproc)"
      ;;
    arm64 | armhf) scripts/cross-build.sh "$arch" "$build" "${options[@]}" ;;
    *)
      echo "package: no such architecture: $arch (amd64, arm64, armhf)" >&2
      exit 2
      ;;
  esac
  rm -f "$out"/tarvo_*_"$arch".deb
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/cpack"
  mv "$build"/cpack/tarvo_*_"$arch".deb "$out"/
done
ls -l "$out"/*.deb
