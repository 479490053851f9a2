#!/usr/bin/env bash
# Usage: scripts/setup.sh [release|asan] [TARGET]...
# Sets up a Debian machine for the project and builds one tree.
#   scripts/setup.sh release   -> build/release (optimised, used by ./run; the default)
#   scripts/setup.sh asan      -> build/asan    (AddressSanitizer + UBSan, used by ./test)
#   scripts/setup.sh KIND TARGET...  builds only the named targets of that tree (a program, bundle, a
#                                    test program, bench_NAME)
# A whole tree is everything but the benchmarks, which are built when named (`benchmarks` for all).
# Installs missing packages from scripts/packages.txt first (apt-get; sudo when not root).
# `./run` reads it into a subshell before every answer, so when there is nothing to install or build it
# says nothing and costs little: the packages are asked about once per change of the list or of the
# installed packages, and the build is left alone while nothing in the checkout changed since it last
# succeeded and what it built is still there.
set -euo pipefail
# The checkout, found without starting a process (this runs before every ./run); nothing below
# depends on the folder it was started from.
case "${BASH_SOURCE[0]}" in
  */*) cd "${BASH_SOURCE[0]%/*}/.." ;;
  *) cd .. ;;
esac
root="$PWD"
. "$root/scripts/options.sh" scripts/setup.sh any "$@"
kind="${operands[0]:-release}"
case "$kind" in
  release) build_type=Release; sanitize=OFF ;;
  asan)    build_type=Debug;   sanitize=ON ;;
  *)
    printf "scripts/setup.sh: unknown tree '%s' (release or asan)\n%s\n" "$kind" \
      "Try 'scripts/setup.sh --help' for more information." >&2
    exit 2
    ;;
esac
list="$root/scripts/packages.txt"
package_db=/var/lib/dpkg/status

# Holds the hash of the package list once every package on it was found installed; a package
# installed or removed since makes the package database newer than it.
package_stamp="$root/build/.packages"

list_hash() {
  local sum
  sum="$(sha256sum <"$list")"
  echo "${sum%% *}"
}

packages_checked() {
  [ -f "$package_stamp" ] && [ "$package_stamp" -nt "$package_db" ] || return 1
  # The list's hash is taken only when the list may have changed (it is newer than the stamp).
  [ "$package_stamp" -nt "$list" ] && return 0
  local stored=""
  read -r stored <"$package_stamp" || true
  [ "$stored" = "$(list_hash)" ] || return 1
  touch "$package_stamp"
}

install_packages() {
  local wanted=() missing=() words line pkg status
  while IFS= read -r line; do
    read -ra words <<<"${line%%#*}"
    wanted+=("${words[@]}")
  done <"$list"
  # One question to dpkg for the whole list; a package it does not know is missing too.
  local -A installed=()
  while read -r pkg status; do
    [ "$status" = "install ok installed" ] && installed[$pkg]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
  for pkg in "${wanted[@]}"; do
    [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  mkdir -p "$root/build"
  local written
  written="$(mktemp "$root/build/.packages.XXXXXX")"
  list_hash >"$written"
  mv "$written" "$package_stamp"
}

packages_checked || install_packages

build="$root/build/$kind"
targets=("${operands[@]:1}")
# Marks the start of the last build of these targets that succeeded. While no file or folder of the
# checkout is newer (an edit, a file added or removed), nor the tree's build files (a new
# configuration) nor the package database, the targets are up to date and ninja is not asked: its
# check, with CMake's look for added and removed files, costs more than the converter's answer.
label="${targets[*]:-all}"
built_stamp="$build/.built-${label// /+}"

# The programs of src/programs and the bundle are made from the libraries, the data and the tools
# alone: the tests, benchmarks and fuzzing harnesses cannot change them, and are not looked at.
# What the stamp stands for must still be there, since a clean (or a program or the bundle removed by
# hand) leaves it newer than every source: a named program is its binary, anything else the bundle's
# manifest, which every test program needs too; a whole tree is every program and the manifest.
sources=("$root")
products=()
product=true
for target in "${targets[@]}"; do
  if [ "$target" != bundle ] && [ -f "$root/src/programs/$target.cpp" ]; then
    products+=("$build/src/programs/$target")
  else
    [ "$target" = bundle ] || product=false
    products+=("$build/bundle/manifest.txt")
  fi
done
if [ ${#targets[@]} -gt 0 ] && $product; then
  sources=("$root/CMakeLists.txt" "$root/cmake" "$root/src" "$root/data" "$root/tools")
fi
if [ ${#targets[@]} -eq 0 ]; then
  products=("$build/bundle/manifest.txt")
  for program in "$root"/src/programs/*.cpp; do
    program="${program##*/}"
    products+=("$build/src/programs/${program%.cpp}")
  done
fi

# A bundle stands while its manifest and the files it lists for queries (those before its first blank
# line, which the converter checks at start) are there: one removed by hand is built again.
products_present() {
  local product files file
  for product in "${products[@]}"; do
    [ -f "$product" ] || return 1
    [ "${product##*/}" = manifest.txt ] || continue
    mapfile -t files <"$product"
    for file in "${files[@]}"; do
      [ -n "$file" ] || break
      [ -e "${product%/*}/$file" ] || return 1
    done
  done
}

source_changed() {
  [ -n "$(find "${sources[@]}" \( -path "$root/build" -o -path "$root/.git" -o -name __pycache__ \) -prune \
    -o -newer "$built_stamp" -print -quit)" ]
}

if [ -f "$built_stamp" ] && [ -f "$build/build.ninja" ] && [ "$built_stamp" -nt "$build/build.ninja" ] &&
  [ "$built_stamp" -nt "$package_db" ] && products_present && ! source_changed; then
  exit 0
fi

# One build of a tree at a time: a second ./run started during a build waits for it, rather than building
# the same files beside it and starting a program the first is still writing. The lock goes with this
# process (./run's subshell), before the program is started.
mkdir -p "$root/build"
exec {build_lock}>"$root/build/.lock-$kind"
if ! flock -n "$build_lock"; then
  echo "setup: waiting for the build of build/$kind that is under way" >&2
  flock "$build_lock"
fi

# A tree configured for another folder (the checkout moved, or copied with its build) cannot be built
# here: CMake refuses its cache, or builds the sources of the folder it names. It is configured anew.
# The folders are compared as folders, not names: the checkout reached through a link is the same one.
if [ -f "$build/CMakeCache.txt" ]; then
  configured="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
  if ! [ "$configured" -ef "$root" ]; then
    echo "setup: build/$kind was configured for ${configured:-another checkout}; configuring it anew for $root" >&2
    rm -rf "$build"
  fi
fi
mkdir -p "$build"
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
target_options=()
for target in "${targets[@]}"; do target_options+=(--target "$target"); done

# Passes the build's output on from its first line of work; a build that only re-checked CMake's
# globs and found nothing to do prints nothing.
quiet_unless_working() {
  local line held=() working=false
  while IFS= read -r line; do
    if ! $working; then
      case "$line" in
        *"Re-checking globbed directories..." | "ninja: no work to do.")
          held+=("$line")
          continue
          ;;
      esac
      working=true
      [ ${#held[@]} -eq 0 ] || printf '%s\n' "${held[@]}"
    fi
    printf '%s\n' "$line"
  done
}

started="$(mktemp "$build/.building.XXXXXX")"
trap 'rm -f "$started"' EXIT
cmake --build "$build" --parallel "$jobs" "${target_options[@]}" 2>&1 | quiet_unless_working
mv "$started" "$built_stamp"
