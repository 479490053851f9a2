#!/usr/bin/env bash
# Whole-process figures of the release `converter`:
#   one query     wall and CPU time of a process answering "10 km in miles", medians of 21 runs
#   batch         wall and CPU time per query of the golden English queries repeated to 10,000 lines
#                 on standard input
#   peak memory   largest resident size of a batch of 1,000, 10,000 and 100,000 queries: flat, since each
#                 line is answered as it is read and nothing of it is kept; and of one line of 256 MB
#                 of NULs (no line end), flat too: a line is kept only up to a query's length
# Usage: bench/converter_batch.sh [build tree, default build/release]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/options.sh" bench/converter_batch.sh 1 "$@"
tree="${operands[0]:-$root/build/release}"
converter="$tree/src/programs/converter"
# The release tree's converter and bundle are brought up to date; another tree is taken as it is.
if [ "$tree" = "$root/build/release" ]; then "$root/scripts/setup.sh" release converter bundle >&2; fi
[ -x "$converter" ] || { echo "no $converter: build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export QV_BUNDLE_DIR="${QV_BUNDLE_DIR:-$tree/bundle}"

grep -v '^#' "$root/tests/query/golden/en.tsv" | cut -f1 | grep -v '^$' >"$work/golden.txt"
batch() {  # $1 lines of the golden queries, repeated
  awk -v n="$1" '{ q[NR] = $0 } END { for (i = 0; i < n; i++) print q[i % NR + 1] }' "$work/golden.txt"
}
batch 1000 >"$work/q1000.txt"
batch 10000 >"$work/q10000.txt"
batch 100000 >"$work/q100000.txt"

for _ in $(seq 21); do
  /usr/bin/time -f "%e %U %S" -o "$work/t" "$converter" "10 km in miles" >/dev/null
  tail -n 1 "$work/t"
done >"$work/one.txt"
median() { sort -n | sed -n 11p; }
wall=$(awk '{ print $1 }' "$work/one.txt" | median)
cpu=$(awk '{ print $2 + $3 }' "$work/one.txt" | median)
awk -v w="$wall" -v c="$cpu" 'BEGIN {
  printf "one query: %.0f ms wall, %.0f ms CPU per process (medians of 21)\n", w * 1000, c * 1000 }'

run() {  # $1 queries file: prints "wall user system peak_kb"
  /usr/bin/time -f "%e %U %S %M" -o "$work/t" "$converter" --lang en <"$1" >/dev/null 2>&1 || true
  tail -n 1 "$work/t"  # after a "Command exited with non-zero status" line
}
read -r wall user system peak10k < <(run "$work/q10000.txt")
read -r _ _ _ peak1k < <(run "$work/q1000.txt")
read -r _ _ _ peak100k < <(run "$work/q100000.txt")
awk -v w="$wall" -v u="$user" -v s="$system" 'BEGIN {
  printf "batch of 10,000: %.1f us wall, %.1f us CPU per query\n", w * 1e6 / 10000, (u + s) * 1e6 / 10000 }'
read -r _ _ _ peaknuls < <(run <(head -c 268435456 /dev/zero))
awk -v a="$peak1k" -v b="$peak10k" -v c="$peak100k" -v d="$peaknuls" 'BEGIN {
  printf "peak memory: %.1f MB for 1,000 queries, %.1f MB for 10,000, %.1f MB for 100,000, " \
    "%.1f MB for one line of 256 MB\n", a / 1024, b / 1024, c / 1024, d / 1024 }'
