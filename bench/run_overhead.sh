#!/usr/bin/env bash
# What `./run QUERY` costs beyond the converter it starts, on a tree already set up and built: the set-up
# it runs first (the package check, the look for changes since the last build) and its own start.
#   wall     milliseconds per process, median over RUNS rounds (default 30): `./run QUERY`, then the
#            release converter on the same query, then /bin/true (what starting any process costs
#            here), one after the other on one core (CORE, default the last one) when taskset is there,
#            so that all three meet the same load of a shared machine
#   goal     ./run at most 1.5 times the converter
#   quiet    what ./run printed on standard error besides the converter (nothing, on a built tree)
# Exit status 1 when the goal is not met or ./run was not quiet.
# Usage: bench/run_overhead.sh [query]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/options.sh" bench/run_overhead.sh 1 "$@"
query="${operands[0]:-10 km in miles}"
runs="${RUNS:-30}"
converter="$root/build/release/src/programs/converter"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The first ./run sets up and builds what is missing; it is not timed.
"$root/run" "$query" >/dev/null
set_up="$( { "$root/run" "$query" >/dev/null; } 2>&1)"
alone="$( { "$converter" "$query" >/dev/null; } 2>&1)"
extra=$((${#set_up} - ${#alone}))

if command -v taskset >/dev/null; then
  core="${CORE:-$(($(nproc) - 1))}"
  taskset -cp "$core" $$ >/dev/null
fi
for ((i = 0; i < runs; i++)); do
  t0=${EPOCHREALTIME/./}
  "$root/run" "$query" >/dev/null
  t1=${EPOCHREALTIME/./}
  "$converter" "$query" >/dev/null
  t2=${EPOCHREALTIME/./}
  /bin/true
  t3=${EPOCHREALTIME/./}
  echo "$((t1 - t0)) $((t2 - t1)) $((t3 - t2))" >>"$work/times"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1e3 }'; }
run_ms="$(cut -d' ' -f1 "$work/times" | median)"
converter_ms="$(cut -d' ' -f2 "$work/times" | median)"
true_ms="$(cut -d' ' -f3 "$work/times" | median)"
status=0
awk -v r="$run_ms" -v c="$converter_ms" -v t="$true_ms" -v n="$runs" -v core="${core:-any}" 'BEGIN {
  goal = 1.5 * c
  printf "wall: ./run %.1f ms, converter %.1f ms: %.2fx, %.1f ms more; /bin/true %.2f ms (medians of %d rounds on core %s)\n",
    r, c, r / c, r - c, t, n, core
  printf "goal: ./run at most 1.5 x converter = %.1f ms: %s\n", goal, r <= goal ? "met" : "NOT MET"
  exit r <= goal ? 0 : 1
}' || status=1
if [ "$extra" -eq 0 ]; then
  echo "quiet: ./run printed nothing of its set-up on standard error"
else
  echo "quiet: NOT MET, ./run printed $extra more bytes on standard error than the converter:"
  printf '%s\n' "$set_up"
  status=1
fi
exit "$status"
