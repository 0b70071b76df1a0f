#!/usr/bin/env bash
# One pass as a user chains it: sndinput reads a tone from a sound file, tarvo takes its keys
# from a pipe, sndoutpt writes a sound file; the pass ends once it has drained
# (tarvokit.file_pass: sndinput /wait, then the exchange empty and quiet) and "q" is sent.
# With the defaults the voice band 400..2500 Hz is squeezed by 3 around 1750 Hz: on transmit
# a 1000 Hz tone comes out at 1750 + (1000 - 1450) / 3 = 1600 Hz, on receive a 1600 Hz tone
# at 1450 + (1600 - 1750) * 3 = 1000 Hz. The output lasts as long as the file and the second
# of silence the capture tool adds after it.
#
# Usage: chain.sh BUILD_DIR tx|rx    (PYTHONPATH must hold the source tree's python/)
set -euo pipefail

build=$(realpath "${1:?chain.sh needs the build directory}")
direction=${2:?chain.sh needs tx or rx}
case $direction in
  tx) tone=1000 low_bound=1570 high_bound=1630 ;;  # comes out at 1600 Hz
  rx) tone=1600 low_bound=950 high_bound=1060 ;;   # at 1000 Hz, spread by the grains
  *) echo "chain.sh: tx or rx, not $direction" >&2; exit 2 ;;
esac
for program in tarvo sndinput sndoutpt tarvo-measure; do
  [ -x "$build/$program" ] || { echo "chain.sh: no $program in $build" >&2; exit 1; }
done
command -v sox >/dev/null || { echo "chain.sh: sox is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-chain-test-XXXXXX")
export SNDTOOLS_RUNDIR=$work/run SNDTOOLS_LOG=1
export SNDINPUT_SOURCE=file:$work/tone.wav SNDOUTPT_SINK=file:$work/out.wav
export PATH=$build:$PATH
unset SNDTOOLS_RADIO_DEVICE SNDTOOLS_VOICE_DEVICE SNDTOOLS_RATE SNDTOOLS_SIDE SNDTOOLS_PTT
tarvo_pid=""
finish() {
  status=$?
  [ -n "$tarvo_pid" ] && kill "$tarvo_pid" 2>/dev/null || true
  sndinput /quit || true
  sndoutpt /quit || true
  if [ "$status" -ne 0 ]; then
    for log in "$work"/console.txt "$work"/run/*.log; do
      [ -f "$log" ] && { echo "--- $log"; tail -c 2000 "$log"; echo; } >&2
    done
  fi
  rm -rf "$work"
}
trap finish EXIT
mkdir "$work/audio" && mkdir -m 700 "$work/run"

seconds=2
sox -n -r 11025 -c 1 -b 16 "$work/tone.wav" synth "$seconds" sine "$tone" vol 0.5

cd "$work"
mkfifo keys
tarvo "/$direction" <keys >console.txt 2>&1 &
tarvo_pid=$!
exec 3>keys  # held open: tarvo reads no end of its keys until "q"
python3 -m tarvokit.file_pass --sndinput "$build/sndinput" --exchange audio --timeout 60
printf q >&3
exec 3>&-
wait "$tarvo_pid"
tarvo_pid=""
[ -z "$(ls audio)" ] || { echo "chain.sh: left in audio/: $(ls audio)" >&2; exit 1; }

# "out.wav  3.02 s  1597 ..  1603 Hz  -8.1 dBFS": duration, 99% power band, peak.
read -r duration low high peak < <(tarvo-measure out.wav |
  awk '$1 == "out.wav" { print $2, $4, $6, $8 }')
echo "chain.sh: $direction: out.wav lasts $duration s, 99% of its power in $low..$high Hz," \
  "peak $peak dBFS"
awk -v d="$duration" -v lo="$low" -v hi="$high" -v p="$peak" -v s="$seconds" \
  -v lb="$low_bound" -v hb="$high_bound" 'BEGIN {
  bad = ""
  if (d < s + 1 - 0.3 || d > s + 1 + 0.3) bad = bad " duration " d " s not " s + 1 " +- 0.3 s;"
  if (lo < lb || hi > hb) bad = bad " band " lo ".." hi " Hz not within " lb ".." hb " Hz;"
  if (p < -20 || p > 0) bad = bad " peak " p " dBFS not within -20..0 dBFS;"
  if (bad != "") { print "chain.sh:" bad > "/dev/stderr"; exit 1 }
}'
