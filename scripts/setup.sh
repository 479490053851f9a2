#!/usr/bin/env bash
# Usage: scripts/setup.sh [release|asan] [TARGET]...
# Sets up a Debian machine for the project and builds one tree.
#   scripts/setup.sh release   -> build/release (optimised, used by ./run; the default)
#   scripts/setup.sh asan      -> build/asan    (AddressSanitizer + UBSan, used by ./test)
#   scripts/setup.sh KIND TARGET...  builds only the named targets of that tree (a program, bundle, a
#                                    test program, bench_NAME)
# A whole tree is everything but the benchmarks, which are built when named (`benchmarks` for all).
# Installs missing packages from scripts/packages.txt first (apt-get; sudo when not root).
# When there is nothing to install or build it says nothing and costs little: the packages are asked
# about once per change of the list or of the installed packages, and the build is left alone while
# nothing in the checkout changed since it last succeeded and what it built is still there. That look is
# a program of its own (scripts/up_to_date.cpp, built into build/.up-to-date), which `./run` asks first.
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
targets=("${operands[@]:1}")
# The quick look: nothing to install, build or say (scripts/up_to_date.cpp), without reading further.
up_to_date="$root/build/.up-to-date"
if [ -x "$up_to_date" ] && "$up_to_date" "$root" "$kind" "${targets[@]}"; then exit 0; fi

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
# Marks the start of the last build of these targets that succeeded. While no file or folder of the
# sources is as new (an edit, a file added or removed), nor the tree's build files (a new configuration)
# nor the package database, and what it made is there, the targets are up to date and ninja is not
# asked (the quick look above): its check, with CMake's look for added and removed files, costs more
# than the converter's answer.
label="${targets[*]:-all}"
built_stamp="$build/.built-${label// /+}"

# The programs of src/programs and the bundle are made from the libraries, the data and the tools
# alone: the tests, benchmarks and fuzzing harnesses cannot change them, and are not looked at. The
# quick look's own source is among them, so that a change to it builds it again. Relative to the checkout.
sources=(.)
product=true
for target in "${targets[@]}"; do
  if [ "$target" != bundle ] && ! [ -f "$root/src/programs/$target.cpp" ]; then product=false; fi
done
if [ ${#targets[@]} -gt 0 ] && $product; then
  sources=(CMakeLists.txt cmake src data tools scripts/up_to_date.cpp)
fi

# What the stamp stands for must still stand as the build left it, since a clean, or a file removed or
# replaced by hand, leaves the stamp newer than every source: every file the build of the targets made, as
# ninja knows them (each target's program, every file of the bundle, what a target waits for), listed in
# "$built_stamp.files". The stamp is written when the build ended; it holds the time the build started (a
# source changed since is newer), the sources, and what to look at: the folders that hold nothing but
# files made, whose time changes when a file in them is added, removed or replaced (by a link, a folder),
# and the other files made. Each must be there, no link, and no newer than the stamp. Its layout is
# described once, in scripts/up_to_date.cpp, which reads it.
stamp_header="# scripts/setup.sh: when this build started, the sources, then what it made (see \"\$built_stamp.files\")"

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
# Ninja through scripts/ninja-here, which refuses to build or clean a copy of this tree made elsewhere.
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja -DCMAKE_MAKE_PROGRAM="$root/scripts/ninja-here"); fi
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

# The files a build of the targets makes, from ninja's own graph: what each target's phony names lead
# to, and the targets a file it makes waits for (the bundle a test program reads). A source file is none.
product_files() {
  local -A mode=()
  local frontier=() next kind node
  for node in "$@"; do
    mode[$node]=made
    frontier+=("$node")
  done
  while [ ${#frontier[@]} -gt 0 ]; do
    next=()
    while IFS=$'\t' read -r kind node; do
      case "$kind" in
        built) [ "${mode[$node]}" != made ] || printf '%s\n' "$node" ;;
        phony) [ "${mode[$node]:-}" = made ] || { mode[$node]=made; next+=("$node"); } ;;
        waits) [ -n "${mode[$node]:-}" ] || { mode[$node]=waited; next+=("$node"); } ;;
      esac
    done < <(ninja -C "$build" -t query "${frontier[@]}" 2>/dev/null | awk '
      /^[^ ]/ { node = substr($0, 1, length($0) - 1); rule = ""; reading = 0; next }
      /^  input: / { rule = $2; reading = 1; if (rule != "phony") printf "built\t%s\n", node; next }
      /^  [a-z]+:/ { reading = 0; next }
      reading && /^    \|\| / { sub(/^ *\|\| /, ""); printf "waits\t%s\n", $0; next }
      reading && rule == "phony" { sub(/^ *(\| )?/, ""); printf "phony\t%s\n", $0 }')
    frontier=("${next[@]}")
  done
}

# A folder (or a FIFO, a device) where the build puts a file is named, and the build stops: what it holds
# is not the build's to remove.
refuse_if_no_file() {
  [ -e "$1" ] && ! [ -L "$1" ] && ! [ -f "$1" ] || return 0
  local kind="no regular file"
  [ ! -d "$1" ] || kind="a folder"
  echo "setup: ${1#"$root"/} is $kind where the build makes a file; remove it and build again" >&2
  exit 1
}

# What the look above reads: every folder that holds nothing but files the build made (and such folders),
# then the files made that are in no such folder. Reads the array `made`.
look_points() {
  local -A made_set=() folders=() own=()
  local file folder entry
  for file in "${made[@]}"; do
    made_set[$file]=1
    folder="$file"
    while [[ $folder == */* ]]; do
      folder="${folder%/*}"
      folders[$folder]=1
    done
  done
  local deepest_first
  mapfile -t deepest_first < <(printf '%s\n' "${!folders[@]}" | awk -F/ '{ print NF "\t" $0 }' | sort -rn | cut -f2-)
  for folder in "${deepest_first[@]}"; do
    [ -n "$folder" ] || continue
    own[$folder]=1
    for entry in "$build/$folder"/* "$build/$folder"/.[!.]* "$build/$folder"/..?*; do
      [ -e "$entry" ] || [ -L "$entry" ] || continue
      entry="${entry#"$build"/}"
      if [ -z "${made_set[$entry]:-}" ] && [ -z "${own[$entry]:-}" ]; then
        unset "own[$folder]"
        break
      fi
    done
  done
  [ ${#own[@]} -eq 0 ] || printf '%s\n' "${!own[@]}"
  for file in "${made[@]}"; do
    [[ $file == */* ]] && [ -n "${own[${file%/*}]:-}" ] || printf '%s\n' "$file"
  done
}

# A link where the build puts a file is taken away so that the build makes the file again: a write would
# go where the link leads.
known=()
if [ -f "$built_stamp.files" ]; then
  mapfile -t known <"$built_stamp.files"
elif [ -f "$build/build.ninja" ]; then
  mapfile -t known < <(product_files "${targets[@]:-all}")
fi
for file in "${known[@]}"; do
  [ "${file:0:1}" != / ] || continue
  path="$build/$file"
  refuse_if_no_file "$path"
  [ ! -L "$path" ] || rm -f "$path"
done

trap 'rm -f "$built_stamp.new" "$built_stamp.files.new" "$up_to_date.new"' EXIT
# The build's start by the clock that dates files, which lags the system's by up to a tick: a source
# changed just after it is dated no earlier (the quick look counts one dated the same as changed).
: >"$built_stamp.new"
start="@$(stat -c %.9Y "$built_stamp.new")"
cmake --build "$build" --parallel "$jobs" "${target_options[@]}" 2>&1 | quiet_unless_working
made=()
while IFS= read -r file; do
  # Only files within the tree are looked at; ninja names them from it.
  [ "${file:0:1}" != / ] || continue
  refuse_if_no_file "$build/$file"
  [ -f "$build/$file" ] || [ -L "$build/$file" ] && made+=("$file")
done < <(product_files "${targets[@]:-all}")
# The quick look, built again when its source changed; without it every run asks ninja. Linked statically
# when the C library allows it: it starts before every answer.
if ! [ "$up_to_date" -nt "$root/scripts/up_to_date.cpp" ]; then
  rm -f "$up_to_date"
  if g++ -std=c++20 -O2 -s -static -o "$up_to_date.new" "$root/scripts/up_to_date.cpp" 2>/dev/null ||
    g++ -std=c++20 -O2 -s -o "$up_to_date.new" "$root/scripts/up_to_date.cpp"; then
    mv "$up_to_date.new" "$up_to_date"
  else
    echo "setup: scripts/up_to_date.cpp did not build; every ./run asks the build whether it is up to date" >&2
  fi
fi
# Written beside and put in place, the stamp last: its time is the build's end.
printf '%s\n' "${made[@]}" >"$built_stamp.files.new"
mv "$built_stamp.files.new" "$built_stamp.files"
{
  printf '%s\n%s\n' "$stamp_header" "$start"
  # A source that is not there is not looked for: the look takes one gone for a change.
  for source in "${sources[@]}"; do [ ! -e "$root/$source" ] || printf '%s\n' "$source"; done
  echo
  look_points
} >"$built_stamp.new"
mv "$built_stamp.new" "$built_stamp"
