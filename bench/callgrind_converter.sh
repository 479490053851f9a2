#!/usr/bin/env bash
# Instruction counts of the release `converter` under valgrind's callgrind, steady on a shared machine, for the
# program as a person runs it (no QV_BUNDLE_DIR: it finds its build tree's bundle, as ./run starts it), with
# LANG=C.UTF-8 and the language given by --lang, in two homes:
#   fresh home     no settings yet
#   saved home     the settings the release `qax` leaves once a person converted in each of the 20 categories
#                  (qax plays a scenario that types one query of each category and then goes to the
#                  background; it saves a category's conversion when another category's takes over, and the
#                  one shown when it leaves)
# In each home, per language (English, French):
#   one query      a whole process answering "10 km in miles" ("10 km en miles")
#   start-up       a process that answers nothing (empty standard input)
#   misspelt       a whole process answering a query with a misspelt unit name ("10 kilometes in miles",
#                  "10 kilomètrs en miles")
# In the fresh home also:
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
# and last the goals, each with what was measured against it and "met" or "NOT MET".
# Exit status: 0 when every goal is met, 1 when one is not, 2 when nothing could be measured.
# Usage: bench/callgrind_converter.sh [build tree, default build/release]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/options.sh" bench/callgrind_converter.sh 1 "$@"
tree="${operands[0]:-$root/build/release}"
converter="$tree/src/programs/converter"
qax="$tree/src/programs/qax"
# The release tree's converter, qax and bundle are brought up to date; another tree is taken as it is.
if [ "$tree" = "$root/build/release" ]; then "$root/scripts/setup.sh" release converter qax bundle >&2; fi
[ -x "$converter" ] || { echo "no $converter: build it first" >&2; exit 2; }
[ -x "$qax" ] || { echo "no $qax (it saves the settings of the saved home): build it first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset QV_BUNDLE_DIR QV_DEVICE LANGUAGE LC_ALL LC_NUMERIC LC_MESSAGES
export LANG=C.UTF-8

use_home() {  # folder: HOME and the XDG folders inside it
  mkdir -p "$1"
  export HOME="$1" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache"
}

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

# The saved home: one query of each category, typed into the strip's editor on a phone in English. The
# first data rate shown brings the note on decimal data units, which its button closes.
categories=("90 degrees in radians" "2 acres in hectares" "100 USD in EUR" "10 Mbit/s in kbit/s" "5 GB in MB"
  "1 g/cm3 in kg/m3" "100 kcal in kJ" "10 N in lbf" "30 mpg in l/100km" "100 lux in foot-candles" "10 km in miles"
  "5 kg in lb" "100 hp in kW" "1 atm in psi" "1 Ci in Bq" "100 km/h in mph" "30 C in F" "2 hours in minutes"
  "1 gallon in liters" "10 l/min in gal/h")
{
  printf 'settle\ntap #helpView\nsettle\n'
  first=true
  for query in "${categories[@]}"; do
    printf 'tap #visualizerView\nsettle\n'
    $first || printf 'swipe 60,28 260,28\nkey delete\n'
    first=false
    printf 'type "%s"\nadvance 0.5\nkey return\nsettle\n' "$query"
    if [ "$query" = "10 Mbit/s in kbit/s" ]; then printf 'alert 0\nsettle\n'; fi
  done
  printf 'background\nsettle\n'
} >"$work/every-category.scn"
use_home "$work/saved"
if ! ALSOFT_DRIVERS=null timeout 600 "$qax" --device phone --lang en --scenario "$work/every-category.scn" \
  --out "$work/scenario" >"$work/qax.txt" 2>&1; then
  echo "qax did not play the scenario that saves every category:" >&2
  tail -n 5 "$work/qax.txt" >&2
  exit 2
fi
saved=$(grep -c '<key>qax.ConversionFor:' "$work/saved/config/QAX/preferences.plist" || true)
[ "$saved" = 20 ] || { echo "qax saved $saved categories' conversions, not 20" >&2; exit 2; }

: >"$work/goals.txt"
goal() {  # text, measured instructions, limit: kept for the end
  awk -v t="$1" -v m="$2" -v l="$3" 'BEGIN {
    printf "goal %-56s <= %.2f M: %.3f M  %s\n", t, l / 1e6, m / 1e6, (m <= l ? "met" : "NOT MET") }' >>"$work/goals.txt"
}

: >"$work/empty.txt"
declare -A one_query=([en]="10 km in miles" [fr]="10 km en miles")
declare -A misspelt=([en]="10 kilometes in miles" [fr]="10 kilomètrs en miles")
declare -A one_limit=([en]=850000 [fr]=950000)
for home in fresh saved; do
  use_home "$work/$home"
  # A first run makes the rate store (with its currency); the processes measured find it, as every later
  # run does.
  "$converter" "10 km in miles" "1 USD in EUR" >/dev/null </dev/null || true
  for lang in en fr; do
    one=$(instructions --lang "$lang" "${one_query[$lang]}" </dev/null)
    startup=$(instructions --lang "$lang" <"$work/empty.txt")
    wrong=$(instructions --lang "$lang" "${misspelt[$lang]}" </dev/null)
    answer=$("$converter" --lang "$lang" "${misspelt[$lang]}" </dev/null || true)
    awk -v h="$home" -v l="$lang" -v o="$one" -v s="$startup" -v w="$wrong" -v q="${misspelt[$lang]}" \
      -v a="$answer" 'BEGIN {
      printf "%s home, %s one query: %d instructions (%.3f M), a whole process\n", h, l, o, o / 1e6
      printf "%s home, %s start-up: %d instructions (%.3f M)\n", h, l, s, s / 1e6
      printf "%s home, %s misspelt query: %d instructions (%.3f M), \"%s\" answered \"%s\"\n", h, l, w, w / 1e6, q, a }'
    goal "$home home: whole one-query process, $lang" "$one" "${one_limit[$lang]}"
    goal "$home home: start-up, $lang" "$startup" 450000
    goal "$home home: whole misspelt-query process, $lang" "$wrong" 1000000
  done
done

use_home "$work/fresh"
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

goal "first query after start-up (highest language)" "$(sort -n -r "$work/firsts.txt" | head -n 1)" 500000
goal "every cold query of the varied set" "$(sort -n -r "$work/cold.txt" | head -n 1 | cut -f1)" 250000
goal "every new-shape query of the varied set" "$(sort -n -r "$work/shape.txt" | head -n 1 | cut -f1)" 250000
goal "every warm query of the varied set" "$(sort -n -r "$work/warm.txt" | head -n 1 | cut -f1)" 200000
echo "goals:"
cat "$work/goals.txt"
if grep -q 'NOT MET$' "$work/goals.txt"; then exit 1; fi
