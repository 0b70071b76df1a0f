#!/usr/bin/env bash
# The demo on a real voice: builds tarvo and its tools, sends a voice through one transmit
# pass into out/narrow.wav and that through one receive pass into out/restored.wav, with the
# real tools on file sources and sinks, then draws the three spectrograms and measures them.
#
#   scripts/demo.sh [--factor N] [--freq HZ] [--out DIR] [FILE.wav]
#
# FILE.wav defaults to the bundled samples/voice.wav; it is taken as its mono mix at the
# base rate. --factor and --freq are passed to tarvo as /factor= and /freq= (defaults 3 and
# 1750); --out names the output directory (default out/).
set -euo pipefail
# A failing step has said what failed in its one line; the demo then ends with status 1.
trap 'exit 1' ERR
started=$(date +%s.%N)
top=$(cd "$(dirname "$0")/.." && pwd)

factor=3
freq=1750
out=out
input=$top/samples/voice.wav
seconds=""  # a cut of the input to its first seconds, for the test
usage() { sed -n '2,10s/^# \{0,1\}//p' "$0"; }
while [ $# -gt 0 ]; do
  case "$1" in
    --factor) factor=${2:?--factor needs a number}; shift 2 ;;
    --freq) freq=${2:?--freq needs a frequency in Hz}; shift 2 ;;
    --out) out=${2:?--out needs a directory}; shift 2 ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) input=$1; shift ;;
  esac
done
[[ $factor =~ ^[1-9][0-9]*$ ]] || { echo "demo: --factor needs a whole number from 1, not $factor" >&2; exit 2; }
[[ $freq =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "demo: --freq needs a frequency in Hz, not $freq" >&2; exit 2; }
[[ -z $seconds || $seconds =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "demo: --seconds needs a number" >&2; exit 2; }
[ -f "$input" ] || { echo "demo: no such file: $input" >&2; exit 2; }
input=$(cd "$(dirname "$input")" && pwd)/$(basename "$input")

"$top/scripts/install-deps.sh"

# TARVO_DEMO_BUILD_DIR names a finished build to use as it is (the tests do this).
if [ -n "${TARVO_DEMO_BUILD_DIR:-}" ]; then
  bin=$(cd "$TARVO_DEMO_BUILD_DIR" && pwd)
  built=$started
else
  cd "$top"
  mkdir -p "$out"
  "$top/scripts/build.sh" demo "$out/build.log"
  bin=$top/build
  built=$(date +%s.%N)
fi
for program in tarvo sndinput sndoutpt tarvo-measure; do
  [ -x "$bin/$program" ] || { echo "demo: $bin/$program is missing" >&2; exit 1; }
done

cd "$top"
mkdir -p "$out"
out=$(cd "$out" && pwd)
rate=${SNDTOOLS_RATE:-11025}
band=$(awk -v f="$freq" -v n="$factor" 'BEGIN { printf "%.0f..%.0f", f - 1050 / n, 1050 / n + f }')
echo "demo: $(basename "$input"), factor $factor, centre $freq Hz: 400..2500 Hz <-> $band Hz"

# sox with file names taken as they are (--no-glob before each: sox would join every file a
# wildcard in a name matches), its failure told in one line.
run_sox() {
  local said
  if ! said=$(sox "$@" 2>&1 >/dev/null); then
    echo "demo: sox failed: ${said##*$'\n'}" >&2
    exit 1
  fi
  [ -z "$said" ] || echo "$said" >&2
}

# The voice as it goes in: its mono mix at the base rate, cut when asked.
trim=()
[ -n "$seconds" ] && trim=(trim 0 "$seconds")
run_sox -D --no-glob "$input" -r "$rate" -c 1 -b 16 --no-glob "$out/input.wav" "${trim[@]}"

echo "demo: transmit pass into $out/narrow.wav"
python3 "$top/scripts/demo_pass.py" tx "$out/input.wav" "$out/narrow.wav" --bin-dir "$bin" \
  --factor "$factor" --freq "$freq" --console "$out/transmit-console.txt"
echo "demo: receive pass into $out/restored.wav"
python3 "$top/scripts/demo_pass.py" rx "$out/narrow.wav" "$out/restored.wav" --bin-dir "$bin" \
  --factor "$factor" --freq "$freq" --console "$out/receive-console.txt"

for name in input narrow restored; do
  run_sox --no-glob "$out/$name.wav" -n spectrogram -x 1000 -y 257 -t "$name.wav (factor $factor, $freq Hz)" \
    -o "$out/$name.png"
done
echo "demo: spectrograms in $out/input.png, $out/narrow.png, $out/restored.png"

echo
(cd "$out" && "$bin/tarvo-measure" input.wav narrow.wav restored.wav \
  --similarity input.wav restored.wav) | tee "$out/table.txt"
echo
awk -v s="$started" -v b="$built" -v e="$(date +%s.%N)" \
  'BEGIN { printf "demo: wall time %.1f s (%.1f s of it building)\n", e - s, b - s }'
