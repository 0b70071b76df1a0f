#!/bin/sh
# Processor time of a tarvo that waits for input that never comes: it runs
# the real program in a fresh directory, with stand-in sound tools on PATH
# that do nothing and standard input from a pipe that stays open, for some
# seconds, and reads the time it has spent on a processor from /proc.
# Usage: bench/idle_cpu.sh [tarvo binary, default build/tarvo] [seconds, default 10]
set -eu

tarvo=$(realpath "${1:-build/tarvo}")
seconds=${2:-10}
[ -x "$tarvo" ] || { echo "idle_cpu.sh: no program at $tarvo" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-idle-XXXXXX")
holder=
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir "$work/audio" "$work/bin"
for tool in sndinput sndoutpt; do
  printf '#!/bin/sh\nexit 0\n' > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
mkfifo "$work/keys"
# The writer end stays open and silent, so no key and no end of input come.
sleep $((seconds + 30)) > "$work/keys" &
holder=$!

cd "$work"
PATH="$work/bin:$PATH" "$tarvo" < "$work/keys" > "$work/console.txt" 2>&1 &
pid=$!
sleep "$seconds"
if ! [ -r "/proc/$pid/stat" ]; then
  echo "idle_cpu.sh: tarvo ended early; its console said:" >&2
  cat "$work/console.txt" >&2
  exit 1
fi

# utime and stime are fields 14 and 15 of /proc/PID/stat, counted from the
# name field, which is in parentheses; schedstat's first field is the time on
# a processor in nanoseconds, finer than the clock ticks.
ticks=$(sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')
hz=$(getconf CLK_TCK)
ns=$(awk '{print $1}' "/proc/$pid/schedstat" 2>/dev/null || echo "")
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

awk -v t="$ticks" -v hz="$hz" -v ns="$ns" -v s="$seconds" 'BEGIN {
  printf "tarvo waiting %d s: utime+stime %.0f ms (%.3f %% of one core)", s, 1000 * t / hz, 100 * t / hz / s
  if (ns != "") printf ", on a processor %.1f ms (%.3f %%)", ns / 1e6, 100 * ns / 1e9 / s
  printf "\n"
}'
