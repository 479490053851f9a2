#!/usr/bin/env bash
# Instruction counts of the release `converter` under valgrind's callgrind, steady on a shared machine:
#   start-up    a process that answers nothing (empty standard input)
#   per query   (a process answering every golden English query on standard input − start-up) / queries
# Usage: bench/callgrind_converter.sh [build tree, default build/release]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="${1:-$root/build/release}"
converter="$tree/src/programs/converter"
# The release tree's converter and bundle are brought up to date; another tree is taken as it is.
if [ "$tree" = "$root/build/release" ]; then "$root/scripts/setup.sh" release converter bundle >&2; fi
[ -x "$converter" ] || { echo "no $converter: build it first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export QV_BUNDLE_DIR="${QV_BUNDLE_DIR:-$tree/bundle}"

grep -v '^#' "$root/tests/query/golden/en.tsv" | cut -f1 | grep -v '^$' >"$work/queries.txt"
count=$(wc -l <"$work/queries.txt")

instructions() {  # the total of callgrind's "Collected" line for the converter reading $1
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$converter" --lang en <"$1" \
    >/dev/null 2>"$work/valgrind.txt" || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.txt" | tail -1
}

: >"$work/empty.txt"
startup=$(instructions "$work/empty.txt")
batch=$(instructions "$work/queries.txt")
per_query=$(((batch - startup) / count))
awk -v s="$startup" -v q="$per_query" -v n="$count" 'BEGIN {
  printf "start-up: %d instructions (%.1f M)\n", s, s / 1e6
  printf "per query: %d instructions (%.2f M), average over %d golden English queries\n", q, q / 1e6, n }'
