#!/usr/bin/env bash
# The cost of one whole `converter "10 km in miles"` process, as a script calling it once per query pays:
#   instructions   callgrind's count for the process (steady on a shared machine)
#   page faults    minor faults and peak resident size (/usr/bin/time)
#   wall           milliseconds per process over RUNS runs (default 50), beside /bin/true the same way
# Usage: bench/converter_process.sh [build tree, default build/release] [query]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="${1:-$root/build/release}"
query="${2:-10 km in miles}"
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
per_run() {  # milliseconds per run of the command given, over $runs runs
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  awk -v t=$((end - start)) -v n="$runs" 'BEGIN { printf "%.1f", t / n / 1e6 }'
}
echo "wall: $(per_run "$converter" "$query") ms a process, /bin/true $(per_run /bin/true) ms ($runs runs each)"
