#!/usr/bin/env bash
# The cost of one whole `converter "10 km in miles"` process, as a script calling it once per query pays:
#   instructions   callgrind's count for the process (steady on a shared machine)
#   page faults    minor faults and peak resident size (/usr/bin/time)
#   wall           milliseconds per process over RUNS runs (default 50), beside /bin/true the same way,
#                  in pairs (one converter, one /bin/true) on one core (CORE, default the last one)
#                  when taskset is there, so that both meet the same load of a shared machine
# Usage: bench/converter_process.sh [build tree, default build/release] [query]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/options.sh" bench/converter_process.sh 2 "$@"
tree="${operands[0]:-$root/build/release}"
query="${operands[1]:-10 km in miles}"
runs="${RUNS:-50}"
converter="$tree/src/programs/converter"
# The release tree's converter and bundle are brought up to date; another tree is taken as it is.
if [ "$tree" = "$root/build/release" ]; then "$root/scripts/setup.sh" release converter bundle >&2; fi
[ -x "$converter" ] || { echo "no $converter: build it first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export QV_BUNDLE_DIR="${QV_BUNDLE_DIR:-$tree/bundle}"

"$converter" "$query"
if command -v valgrind >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$converter" "$query" \
    >/dev/null 2>"$work/valgrind.txt" || true
  sed -n 's/.*Collected : \([0-9]*\).*/instructions: \1/p' "$work/valgrind.txt" | tail -1
fi
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "page faults: %R minor, %F major; peak resident %M KB" "$converter" "$query" 2>&1 >/dev/null | tail -1
fi
# Pairs of runs, the converter then /bin/true, timed without starting anything else between them.
paired() {
  local t0 t1 t2 converter_us=0 true_us=0
  for ((i = 0; i < runs; i++)); do
    t0=${EPOCHREALTIME/./}
    "$converter" "$query" >/dev/null
    t1=${EPOCHREALTIME/./}
    /bin/true
    t2=${EPOCHREALTIME/./}
    converter_us=$((converter_us + t1 - t0))
    true_us=$((true_us + t2 - t1))
  done
  awk -v c="$converter_us" -v t="$true_us" -v n="$runs" 'BEGIN {
    printf "%.2f ms a process, /bin/true %.2f ms: %.2fx (%d pairs)", c / n / 1e3, t / n / 1e3, c / t, n }'
}
if command -v taskset >/dev/null; then
  core="${CORE:-$(($(nproc) - 1))}"
  taskset -cp "$core" $$ >/dev/null
  echo "wall: $(paired) on core $core"
else
  echo "wall: $(paired)"
fi
