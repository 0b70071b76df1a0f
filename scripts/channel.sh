#!/usr/bin/env bash
# The channel bench: how intelligible tarvo is over a noisy, mistuned, fading HF channel,
# next to plain analog SSB, with the real tarvo and its tools on file sources and sinks.
#
#   scripts/channel.sh [--quick] [--sweep] [--voices all|bundled] [--out DIR] [--jobs N]
#                      [--seed N] [--no-freedv] [--keep] [--only processor]
#                      [--build-dir DIR] [FILE.wav...]
#
# Voices: the bundled samples/voice.wav, recorded human speech joined from Debian's
# codec2-examples (two male voices and one female one of 11-15 s) and from the telephony
# prompts of asterisk-core-sounds-en-wav (a second female voice, 14 s; both installed if
# missing; not with --quick or --voices bundled) and each FILE.wav given, as its mono mix at the base
# rate. Every file between the steps is 32-bit float, but for the tools' passes (sndoutpt's
# file sink writes 16 bits). Systems: analog SSB (the voice through sox sinc 300-2700, a Kaiser-windowed
# linear-phase FIR, then the channel, then the same filter) and tarvo at factors 2, 3 and 4
# (one real transmit pass per factor on the clean voice; per channel point, the channel on
# that narrow-band signal, the same receiver filter, and one real receive pass). Both
# received signals are set to a -1 dBFS peak (the receiver's AGC). The channel is
# tarvo-channel (fading, then offset, then white noise; SNR in 3000 Hz), with one seed, and
# so one noise realisation, for every system. Each system is scored with STOI and ESTOI
# (tarvo-measure) against the clean voice through the 300-2700 Hz filter. The transmitted
# signals are cut to where they are above -60 dB of their peak, so that equal average power
# compares the transmissions of the voice and not the silence around them.
#
# Where libcodec2's headers are installed (pkg-config codec2, Debian libcodec2-dev; not
# installed by install-deps.sh), FreeDV 700D, 700E and 1600 join as a third row:
# bench/freedv_pass.cpp, built by CMake with the rest (TARVO_BUILD_FREEDV, on by default), on
# the same channel and receiver (--no-freedv leaves them out).
#
# Experiments: each system's round trip with no channel (its ceiling); SNR -20..+20 dB in
# 2 dB steps at equal average power and at equal peak power; mistuning -150..+150 Hz and a
# receiver drifting 1 Hz/s, at +10 and 0 dB (average power), with and without the receive
# pass's frequency correction where sndinput has SNDTOOLS_AFC, and with it once locked (the
# transmission sent twice through one channel and one receive pass, the second copy
# scored: the first is the correction's lead-in); good, moderate and poor
# Watterson fading at -20..+20 dB in 4 dB steps; SSB narrowed to tarvo's occupied bandwidth
# (2100/factor Hz, its lower edge at 250..600 Hz, the best placement shown) beside tarvo at
# equal average power; and, where sndoutpt has SNDTOOLS_PROCESSOR and the build
# tarvo-process, both systems with the speech processor at equal peak power (and each
# transmission's peak-to-average ratio, 99% band and power beyond its stop edges, with and
# without it; these need numpy, which matplotlib brings). Where
# tarvo-measure has --voice-bands, the CSV also gets the figures over 378-2400 Hz.
# Each system's delay is found once, by tarvo-measure on its run without a channel; every
# other point of it is scored at that delay (tarvo-measure --delay): the delay search
# correlates the waveforms, which a frequency offset, fading or a vocoder decorrelates.
#
# Outputs in --out (default out/channel/): table.txt (the figures per SNR, the SNR at which
# each system reaches STOI 0.6 and 0.7, mistuning and fading), results.csv (every figure
# with its aligned delay) and per voice VOICE-stoi-snr.png (average and peak power panels),
# VOICE-stoi-offset.png (mistuning and drift), VOICE-stoi-narrow.png, VOICE-stoi-fading.png
# and, with the processor, VOICE-stoi-processor.png (its curves and the spectra).
#
#   --quick   0 and +10 dB at average power, factor 3 and SSB only, tables only (the test)
#   --sweep   instead of the bench: tarvo's /period (6..48) and /window (1.0..2.0) per
#             factor, on both stations, on the transmitter only and on the receiver only,
#             then every pair of the three best transmitter and three best receiver
#             settings of those, with no channel and at 0 dB, on every voice; sweep.txt
#             with the best way per factor, called best only where it beats the defaults on
#             every voice (settings tarvo refuses are skipped with a note)
#   --only processor  only the speech processor's experiments: each system's ceiling and
#             equal peak power without and with it, and the transmissions' figures, and its
#             gain at -20..-4 dB peak SNR beside its scatter over three more noise seeds
#             (mean and standard deviation), tables only (--factors 3 for tarvo 3 alone)
#   --jobs N  passes run at once (default: all cores); --seed N the channel's seed (1)
#
# A progress bar (passes done, elapsed, ETA) goes to stderr. Wall time on a 15-core
# machine: the full bench over its five voices without FreeDV (4330 passes) about 7 min with
# all cores; the sweep with --periods 8,10,12,16,24,32 --windows 1,1.25,1.5 (1860 passes,
# then 270 for the pairs) 4 min 25 s, of which the pairs 35 s; --voices bundled 1 min 22 s;
# --quick 4 s.
# TARVO_CHANNEL_BUILD_DIR (or --build-dir DIR) names a finished build to use as it is;
# otherwise it builds into build/ like scripts/demo.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

out=out/channel
build_dir=${TARVO_CHANNEL_BUILD_DIR:-}
driver=()
voices=
usage() { sed -n '2,72s/^# \{0,1\}//p' "$0"; }
while [ $# -gt 0 ]; do
  case "$1" in
    --quick | --sweep | --keep | --no-freedv) driver+=("$1"); shift ;;
    --out) out=${2:?--out needs a directory}; shift 2 ;;
    --voices)
      [[ ${2:-} =~ ^(all|bundled)$ ]] || { echo "channel: --voices needs all or bundled" >&2; exit 2; }
      voices=$2; driver+=("$1" "$2"); shift 2 ;;
    --jobs | --seed | --factors | --periods | --windows)
      [[ ${2:-} =~ ^[0-9][0-9.,]*$ ]] || { echo "channel: $1 needs a number" >&2; exit 2; }
      driver+=("$1" "$2"); shift 2 ;;
    --only)
      [ "${2:-}" = processor ] || { echo "channel: --only needs processor" >&2; exit 2; }
      driver+=("$1" "$2"); shift 2 ;;
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "channel: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) [ -f "$1" ] || { echo "channel: no such file: $1" >&2; exit 2; }
       driver+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"); shift ;;
  esac
done

# The recorded voices (codec2-examples, asterisk-core-sounds-en-wav) only where the run uses them.
quick=0
for a in "${driver[@]}"; do [ "$a" = --quick ] && quick=1; done
deps_voices=0
{ [ "$voices" = all ] || { [ -z "$voices" ] && [ $quick = 0 ]; }; } && deps_voices=1
TARVO_DEPS_VOICES=$deps_voices "$top/scripts/install-deps.sh"

mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -n "$build_dir" ]; then
  bin=$(cd "$build_dir" && pwd)
else
  cd "$top"
  "$top/scripts/build.sh" channel "$out/build.log"
  bin=$top/build
fi

# The plots need matplotlib: the first python3 on PATH may be one without Debian's modules.
python=python3
if ! python3 -c 'import matplotlib' 2>/dev/null && [ -x /usr/bin/python3 ] &&
  /usr/bin/python3 -c 'import matplotlib' 2>/dev/null; then
  python=/usr/bin/python3
fi
cd "$top"
# The bench is the package scripts/channel_bench, over the helpers in python/tarvokit.
export PYTHONPATH="$top/scripts:$top/python${PYTHONPATH:+:$PYTHONPATH}"
exec "$python" -m channel_bench --bin-dir "$bin" --out "$out" "${driver[@]}"
