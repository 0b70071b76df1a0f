# The benches' checks before they start, sourced by each: the built programs in the build
# directory, and the commands they run on PATH. A missing one ends the bench with status 2.

# needs_built BENCH BUILD_DIR PROGRAM...
needs_built() {
  local bench=$1 build=$2 program
  shift 2
  for program in "$@"; do
    [ -x "$build/$program" ] || { echo "$bench: no $program in $build" >&2; exit 2; }
  done
}

# needs_commands BENCH COMMAND...
needs_commands() {
  local bench=$1 program
  shift
  for program in "$@"; do
    command -v "$program" >/dev/null || { echo "$bench: $program is missing" >&2; exit 2; }
  done
}
