#!/usr/bin/env bash
# Instruction counts of the release `converter` under valgrind's callgrind, steady on a shared machine:
#   one query      a whole `converter "10 km in miles"` process, start-up and its query together
#   start-up       a process of a language that answers nothing (empty standard input)
#   first query    a process answering the first golden query of the language, less its start-up
#   further query  (a process answering every golden query of the language − the first-query process)
#                  / (queries − 1), for English and French
#   search         the same for the grammar search alone (LocateRun::launch, all it calls included)
#   cold           a varied set of golden queries (every fifth of each language, 20 per language), each
#                  answered alone in a fresh process, less that language's start-up
#   new shape      the same queries each asked in a process that has answered the language's first golden
#                  query, less that process: a query whose shape the running process has not met yet
#   again          the same queries each asked twice in one process, less the process asking it once:
#                  a query's second asking, which makes what the grammar search keeps for states met twice
#   warm           asked a third time, less the process asking it twice: a query once all that is made
# and last the goals, each with what was measured against it.
# Usage: bench/callgrind_converter.sh [build tree, default build/release]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/options.sh" bench/callgrind_converter.sh 1 "$@"
tree="${operands[0]:-$root/build/release}"
converter="$tree/src/programs/converter"
# The release tree's converter and bundle are brought up to date; another tree is taken as it is.
if [ "$tree" = "$root/build/release" ]; then "$root/scripts/setup.sh" release converter bundle >&2; fi
[ -x "$converter" ] || { echo "no $converter: build it first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export QV_BUNDLE_DIR="${QV_BUNDLE_DIR:-$tree/bundle}"

instructions() {  # the total of callgrind's "Collected" line for the converter given its arguments
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$converter" "$@" \
    >/dev/null 2>"$work/valgrind.txt" || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.txt" | tail -1
}

search() {  # the instructions of the grammar search in the last process measured (0 when not found)
  callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind.out" 2>/dev/null |
    awk '/:engine::locate_detail::LocateRun::launch\(engine::UnicodeFile\*\) \[/ { gsub(",", "", $1); n += $1 }
      END { print n + 0 }'
}

# A first run makes the settings and (with its currency) the rate store; the processes measured find them, as
# every later run does.
"$converter" "10 km in miles" "1 USD in EUR" >/dev/null </dev/null || true
one=$(instructions "10 km in miles" </dev/null)
: >"$work/empty.txt"
awk -v o="$one" 'BEGIN {
  printf "one query: %d instructions (%.2f M), a whole process answering \"10 km in miles\"\n", o, o / 1e6 }'
: >"$work/firsts.txt" >"$work/cold.txt" >"$work/shape.txt" >"$work/again.txt" >"$work/warm.txt"
for lang in en fr; do
  grep -v '^#' "$root/tests/query/golden/$lang.tsv" | cut -f1 | grep -v '^$' >"$work/queries.txt"
  head -n 1 "$work/queries.txt" >"$work/first.txt"
  count=$(wc -l <"$work/queries.txt")
  startup=$(instructions --lang "$lang" <"$work/empty.txt")
  first=$(instructions --lang "$lang" <"$work/first.txt")
  first_search=$(search)
  all=$(instructions --lang "$lang" <"$work/queries.txt")
  all_search=$(search)
  awk -v l="$lang" -v s="$startup" -v f="$first" -v a="$all" -v n="$count" \
    -v fs="$first_search" -v as="$all_search" 'BEGIN {
    q = (a - f) / (n - 1)
    qs = (as - fs) / (n - 1)
    printf "%s start-up: %d instructions (%.2f M)\n", l, s, s / 1e6
    printf "%s first query: %d instructions (%.2f M) after start-up\n", l, f - s, (f - s) / 1e6
    printf "%s further query: %d instructions (%.3f M), average over %d golden queries\n", l, q, q / 1e6, n - 1
    printf "%s further query search: %d instructions (%.3f M)\n", l, qs, qs / 1e6 }'
  echo "$((first - startup))" >>"$work/firsts.txt"
  awk 'NR % 5 == 1' "$work/queries.txt" | head -n 20 >"$work/varied.txt"
  while IFS= read -r query; do
    printf '%s\n' "$query" >"$work/once.txt"
    printf '%s\n%s\n' "$query" "$query" >"$work/twice.txt"
    printf '%s\n%s\n%s\n' "$query" "$query" "$query" >"$work/thrice.txt"
    once=$(instructions --lang "$lang" <"$work/once.txt")
    cat "$work/first.txt" "$work/once.txt" >"$work/shape_in.txt"
    shape=$(instructions --lang "$lang" <"$work/shape_in.txt")
    twice=$(instructions --lang "$lang" <"$work/twice.txt")
    thrice=$(instructions --lang "$lang" <"$work/thrice.txt")
    printf '%d\t%s %s\n' "$((once - startup))" "$lang" "$query" >>"$work/cold.txt"
    printf '%d\t%s %s\n' "$((shape - first))" "$lang" "$query" >>"$work/shape.txt"
    printf '%d\t%s %s\n' "$((twice - once))" "$lang" "$query" >>"$work/again.txt"
    printf '%d\t%s %s\n' "$((thrice - twice))" "$lang" "$query" >>"$work/warm.txt"
  done <"$work/varied.txt"
done

summary() {  # name, file of "instructions<TAB>query" lines
  sort -n -r "$2" | awk -F '\t' -v name="$1" '
    { n++; sum += $1; if (n <= 3) worst = worst sprintf("\n  %.3f M  %s", $1 / 1e6, $2) }
    END { printf "%s: %d queries, average %.3f M, highest %.3f M; the highest:%s\n", name, n, sum / n / 1e6, max / 1e6, worst }
    NR == 1 { max = $1 }'
}
summary "cold query (fresh process, less start-up)" "$work/cold.txt"
summary "new-shape query (after the language's first query, less that process)" "$work/shape.txt"
summary "query asked a second time in the same process" "$work/again.txt"
summary "warm query (asked a third time in the same process)" "$work/warm.txt"

goal() {  # text, measured instructions, limit
  awk -v t="$1" -v m="$2" -v l="$3" 'BEGIN {
    printf "goal %-46s <= %.2f M: %.3f M  %s\n", t, l / 1e6, m / 1e6, (m <= l ? "met" : "NOT MET") }'
}
echo "goals:"
goal "whole one-query process" "$one" 3000000
goal "first query after start-up (highest language)" "$(sort -n -r "$work/firsts.txt" | head -n 1)" 500000
goal "every cold query of the varied set" "$(sort -n -r "$work/cold.txt" | head -n 1 | cut -f1)" 250000
goal "every new-shape query of the varied set" "$(sort -n -r "$work/shape.txt" | head -n 1 | cut -f1)" 250000
goal "every warm query of the varied set" "$(sort -n -r "$work/warm.txt" | head -n 1 | cut -f1)" 200000
