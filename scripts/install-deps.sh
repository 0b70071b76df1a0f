#!/usr/bin/env bash
# Installs the Debian packages tarvo's build, tests and demo need, if missing.
# Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  libliquid-dev libsndfile1-dev libasound2-dev libpulse-dev libhamlib-dev libhamlib-utils
  sox libsox-fmt-base libsox-fmt-alsa espeak-ng dpkg-dev file pulseaudio pulseaudio-utils
  libasound2-plugins python3-matplotlib
)
[ "${TARVO_DEPS_FUZZ:-0}" = 1 ] && packages+=(clang libclang-rt-14-dev)
# The channel bench's recorded voices (codec test recordings and telephony prompts of human speech).
[ "${TARVO_DEPS_VOICES:-0}" = 1 ] && packages+=(codec2-examples asterisk-core-sounds-en-wav)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
