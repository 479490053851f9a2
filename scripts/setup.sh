#!/usr/bin/env bash
# Sets up a Debian machine for the project and builds one tree.
#   scripts/setup.sh release   -> build/release (optimised, used by ./run)
#   scripts/setup.sh asan      -> build/asan    (AddressSanitizer + UBSan, used by ./test)
#   scripts/setup.sh KIND TARGET...  builds only the named targets of that tree
# A whole tree is everything but the benchmarks, which are built when named (`benchmarks` for all).
# Installs missing packages from scripts/packages.txt first (apt-get; sudo when not root).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-release}"

install_packages() {
  local missing=()
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="$(echo "$pkg" | xargs)"
    [ -n "$pkg" ] || continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done < "$root/scripts/packages.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}" >&2
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_packages

case "$kind" in
  release) build_type=Release; sanitize=OFF ;;
  asan)    build_type=Debug;   sanitize=ON ;;
  *) echo "usage: scripts/setup.sh release|asan" >&2; exit 2 ;;
esac

build="$root/build/$kind"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="$build_type" -DQV_SANITIZE="$sanitize" >/dev/null
fi
# ccache shares objects between checkouts when paths are taken relative to the checkout.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
# Debug builds would otherwise hash the build folder too, so checkouts could not share objects.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
jobs="${QV_JOBS:-$(nproc)}"
targets=()
for target in "${@:2}"; do targets+=(--target "$target"); done
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
