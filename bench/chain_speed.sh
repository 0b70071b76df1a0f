#!/usr/bin/env bash
# Speed of the whole transmit chain on a long speech file, next to sox doing a comparable
# pitch compression on the same file.
#
# Makes SECONDS of speech with espeak-ng (a text spoken over and over), resampled with sox to
# 11025 Hz mono 16-bit, then
#   1. runs one transmit pass of the real chain in a fresh directory: tarvo /tx with the built
#      sndinput reading the speech (SNDINPUT_SOURCE=file:) and the built sndoutpt writing a WAV
#      (SNDOUTPT_SINK=file:), both found on PATH, keys on a pipe. The wall time runs from
#      tarvo's start to the moment the pass has drained (tarvokit.file_pass: sndinput /wait,
#      then the exchange empty and quiet), less the quiet time; then "q" ends the pass.
#   2. times `sox in.wav out.wav pitch -1902` on the same file.
# For both it prints the seconds of audio processed per second of wall time (higher is
# faster). The chain's figure covers everything an operator's run does: both tools' start,
# the file exchange, tarvo's stretching and the filters of both tools.
#
# Usage: bench/chain_speed.sh [BUILD_DIR] [SECONDS]     (defaults: build, 60)
# Needs: espeak-ng, sox, python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
seconds=${2:-60}
. "$root/bench/needs.sh"
needs_built chain_speed.sh "$build" tarvo sndinput sndoutpt
needs_commands chain_speed.sh espeak-ng sox python3

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-chain-XXXXXX")
trap 'SNDTOOLS_RUNDIR="$work/run" "$build/sndinput" /quit; SNDTOOLS_RUNDIR="$work/run" "$build/sndoutpt" /quit; rm -rf "$work"' EXIT
mkdir "$work/audio" && mkdir -m 700 "$work/run"  # the tools want their run directory private

text="The quick brown fox jumps over the lazy dog. Narrowband voice needs only a few hundred \
hertz when the band is squeezed by time stretching. Radio amateurs call this a slow voice \
mode. Please copy the numbers one two three four five six seven eight nine ten."
espeak-ng -s 150 -w "$work/spoken.wav" "$text"
spoken=$(soxi -D "$work/spoken.wav")
repeats=$(python3 -c "import math; print(max(0, math.ceil($seconds / $spoken) - 1))")
sox "$work/spoken.wav" -r 11025 -c 1 -b 16 "$work/in.wav" repeat "$repeats" trim 0 "$seconds"
audio=$(soxi -D "$work/in.wav")

# The pass has drained once tarvokit.file_pass returns: sndinput's source through (its last
# file taken by tarvo), then audio/ empty of out.dat and out.tmp and quiet for $quiet s. The
# chain's wall time is that moment less the quiet time: the last output file's take, when
# sndoutpt writes it into the sink.
quiet=0.5
mkfifo "$work/keys"
start=$(date +%s.%N)
(cd "$work" && PATH="$build:$PATH" SNDTOOLS_RUNDIR="$work/run" SNDTOOLS_LOG=1 \
  SNDINPUT_SOURCE="file:$work/in.wav" SNDOUTPT_SINK="file:$work/narrow.wav" \
  exec "$build/tarvo" /tx <"$work/keys" >/dev/null) &
tarvo_pid=$!
exec 3>"$work/keys"  # held open: tarvo reads no end of its keys until "q"
if ! SNDTOOLS_RUNDIR="$work/run" PYTHONPATH="$root/python" python3 -m tarvokit.file_pass \
    --sndinput "$build/sndinput" --exchange "$work/audio" --quiet "$quiet" \
    --timeout "$(awk -v s="$seconds" 'BEGIN { print 60 + 4 * s }')"; then
  kill "$tarvo_pid" 2>/dev/null || true
  for name in sndinput.log sndoutpt.log; do
    [ -f "$work/run/$name" ] && { echo "$name:"; cat "$work/run/$name"; } >&2
  done
  echo "chain_speed.sh: the chain did not drain" >&2
  exit 1
fi
drained=$(date +%s.%N)
printf q >&3
exec 3>&-
wait "$tarvo_pid"
chain=$(awk -v s="$start" -v d="$drained" -v q="$quiet" 'BEGIN { printf "%.3f", d - q - s }')

sox_start=$(date +%s.%N)
sox "$work/in.wav" "$work/sox.wav" pitch -1902
sox_end=$(date +%s.%N)

python3 - "$audio" "$chain" "$sox_start" "$sox_end" "$(soxi -D "$work/narrow.wav")" <<'PY'
import sys
audio, chain, sox_start, sox_end, narrow = map(float, sys.argv[1:])
sox = sox_end - sox_start
print(f"speech: {audio:.1f} s at 11025 Hz; narrow output: {narrow:.1f} s")
print(f"chain (tarvo /tx + sndinput + sndoutpt): {chain:.3f} s wall, {audio / chain:.1f} s of audio per s")
print(f"sox pitch -1902:                         {sox:.3f} s wall, {audio / sox:.1f} s of audio per s")
PY
