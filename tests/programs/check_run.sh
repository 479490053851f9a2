#!/usr/bin/env bash
# ./run and scripts/setup.sh, copied into a checkout of a small project of their own (its "converter" a
# shell script the build copies into place, its bundle a manifest and the two files it lists), as a
# person meets them after a build tree was cleaned or part of it removed, the checkout moved or copied,
# or two started at once: the built stamp stands only while what it stands for is there and the tree is
# this checkout's, else the build runs again (one at a time) and the query is answered. Whether a build
# ran is told by the stamp, which a build replaces and a look that finds everything up to date leaves
# alone.
#   tests/programs/check_run.sh CHECKOUT
set -euo pipefail
checkout="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
work="$scratch/checkout"
mkdir -p "$work/scripts" "$work/src/programs" "$work/cmake" "$work/data" "$work/tools" "$work/build"
cp "$checkout/run" "$work/"
cp "$checkout/scripts/setup.sh" "$checkout/scripts/options.sh" "$checkout/scripts/up_to_date.cpp" \
  "$checkout/scripts/ninja-here" "$work/scripts/"
# No package to install: the list's stamp says every one of it is.
: >"$work/scripts/packages.txt"
sum="$(sha256sum <"$work/scripts/packages.txt")"
echo "${sum%% *}" >"$work/build/.packages"
cat >"$work/src/programs/converter.cpp" <<'EOF'
#!/bin/sh
# Answers only from a built bundle.
[ -f "${0%/src/programs/converter}/bundle/manifest.txt" ] || { echo "no bundle" >&2; exit 1; }
echo "answered: $*"
EOF
chmod +x "$work/src/programs/converter.cpp"
cat >"$work/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(small NONE)
set(program ${CMAKE_BINARY_DIR}/src/programs/converter)
add_custom_command(OUTPUT ${program}
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/gate.sh ${CMAKE_SOURCE_DIR}/gates
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/programs/converter.cpp ${program}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/programs/converter.cpp)
add_custom_target(converter ALL DEPENDS ${program})
# The application, which reads a file of the bundle that no query does.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/src/programs/qax
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/programs/qax.cpp ${CMAKE_BINARY_DIR}/src/programs/qax
  DEPENDS ${CMAKE_SOURCE_DIR}/src/programs/qax.cpp)
add_custom_target(qax ALL DEPENDS ${CMAKE_BINARY_DIR}/src/programs/qax)
# A target that is no program of src/programs (a test's stand-in).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tests/stub
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tools/gate.sh ${CMAKE_BINARY_DIR}/tests/stub
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gate.sh)
add_custom_target(stub DEPENDS ${CMAKE_BINARY_DIR}/tests/stub)
# The manifest lists the files a query needs, then a blank line and the others.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bundle/words.pk ${CMAKE_BINARY_DIR}/bundle/picture.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bundle
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/bundle/words.pk
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/picture.png ${CMAKE_BINARY_DIR}/bundle/picture.png
  DEPENDS ${CMAKE_SOURCE_DIR}/data/picture.png)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bundle/manifest.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/manifest.txt ${CMAKE_BINARY_DIR}/bundle/manifest.txt
  DEPENDS ${CMAKE_BINARY_DIR}/bundle/words.pk ${CMAKE_BINARY_DIR}/bundle/picture.png)
add_custom_target(bundle ALL DEPENDS ${CMAKE_BINARY_DIR}/bundle/manifest.txt)
EOF
printf 'words.pk\n\npicture.png\n' >"$work/data/manifest.txt"
printf 'a picture\n' >"$work/data/picture.png"
cat >"$work/src/programs/qax.cpp" <<'EOF'
#!/bin/sh
# Starts only with its picture, a file of the bundle no query reads.
[ -f "${0%/src/programs/qax}/bundle/picture.png" ] && [ -s "${0%/src/programs/qax}/bundle/picture.png" ] ||
  { echo "no picture" >&2; exit 1; }
echo "window: $*"
EOF
chmod +x "$work/src/programs/qax.cpp"
# Where the test holds a build of the program: with the folder GATES made, the step says so on the FIFO
# GATES/events and waits for a line on GATES/go.
cat >"$work/tools/gate.sh" <<'EOF'
[ -d "$1" ] || exit 0
echo step >"$1/events"
read -r line <"$1/go"
EOF

tree="$work/build/release"
failures=0
stamp_of() { stat -c "%i %y" "$tree/.built-$1" 2>/dev/null || echo none; }
# $1 what was done before, $2 "built" or "kept": runs ./run and checks its answer and whether it built.
expect_run() {
  local before after answer
  before="$(stamp_of converter+bundle)"
  if ! answer="$("$work/run" "10 km in miles" 2>"$work/err")"; then
    echo "after $1: ./run failed: $(cat "$work/err")"
    failures=$((failures + 1))
    return
  fi
  after="$(stamp_of converter+bundle)"
  if [ "$answer" != "answered: 10 km in miles" ]; then
    echo "after $1: ./run answered '$answer'"
    failures=$((failures + 1))
  fi
  if [ "$2" = built ] && [ "$before" = "$after" ]; then
    echo "after $1: ./run did not build"
    failures=$((failures + 1))
  elif [ "$2" = kept ] && { [ "$before" != "$after" ] || [ -s "$work/err" ]; }; then
    echo "after $1: ./run built again or spoke: $(cat "$work/err")"
    failures=$((failures + 1))
  fi
}

expect_run "a fresh checkout" built
expect_run "a build" kept
cmake --build "$tree" --target clean >/dev/null
expect_run "a clean" built
rm -f "$tree/src/programs/converter"
expect_run "the program removed" built
rm -rf "$tree/bundle"
expect_run "the bundle removed" built
expect_run "a build again" kept
rm -f "$tree/bundle/words.pk"
expect_run "a file of the bundle removed" built
rm -f "$tree/bundle/picture.png"
expect_run "a file no query needs removed" built

# Any change to the sources builds again, however it was made: a file written in place (its folder's
# time stays), added, removed, or a folder of them gone; a file of Python's caches does not.
printf 'x\n' >"$work/data/extra.txt"
expect_run "a file added" built
rm "$work/data/extra.txt"
expect_run "a file removed" built
mkdir -p "$work/tools/deep/er"
expect_run "a folder added" built
printf 'y\n' >"$work/tools/deep/er/file.txt"
expect_run "a file added deep down" built
printf 'z\n' >>"$work/tools/deep/er/file.txt"
expect_run "a file written in place" built
mkdir -p "$work/tools/__pycache__"
expect_run "a cache folder added" built
printf 'c\n' >"$work/tools/__pycache__/gate.pyc"
expect_run "a file of the cache written" kept
rm -rf "$work/tools/deep"
expect_run "a folder removed" built
# The quick look gone or its source changed: the set-up runs and makes it again.
rm "$work/build/.up-to-date"
expect_run "the quick look removed" built
expect_run "the quick look made again" kept
[ -x "$work/build/.up-to-date" ] || { echo "the quick look was not made again"; failures=$((failures + 1)); }
echo "// changed" >>"$work/scripts/up_to_date.cpp"
expect_run "the quick look's source changed" built
[ "$work/build/.up-to-date" -nt "$work/scripts/up_to_date.cpp" ] ||
  { echo "the quick look was not built again from its changed source"; failures=$((failures + 1)); }

# The checkout moved, its build tree with it: CMake's files name the old folder, so a change is built
# by configuring the tree anew, not by failing on the folder that is gone.
mv "$work" "$scratch/moved"
work="$scratch/moved"
tree="$work/build/release"
expect_run "the checkout moved" kept
echo "# changed" >>"$work/src/programs/converter.cpp"
expect_run "a change in the moved checkout" built
# The same checkout reached through a link is not configured anew.
ln -s "$work" "$scratch/link"
cache="$(stat -c %i "$tree/CMakeCache.txt")"
echo "# changed again" >>"$work/src/programs/converter.cpp"
if ! answer="$("$scratch/link/run" "10 km in miles" 2>"$scratch/err")" ||
  [ "$answer" != "answered: 10 km in miles" ] || [ "$(stat -c %i "$tree/CMakeCache.txt")" != "$cache" ]; then
  echo "through a link the checkout answered '${answer:-}' or was configured anew: $(cat "$scratch/err")"
  failures=$((failures + 1))
fi
# ./run itself linked from elsewhere (a folder on the PATH): the checkout is where the link leads.
mkdir "$scratch/bin"
ln -s "$work/run" "$scratch/bin/run"
if ! answer="$(cd "$scratch" && bin/run "10 km in miles" 2>"$scratch/err")" ||
  [ "$answer" != "answered: 10 km in miles" ]; then
  echo "./run through a link to it answered '${answer:-}': $(cat "$scratch/err")"
  failures=$((failures + 1))
fi
# A copy beside the checkout it came from builds its own sources, not the other's; a clean in the copied
# tree, before the set-up configured it anew, is refused in one line and leaves the other's bundle.
cp -a "$work" "$scratch/copy"
if cmake --build "$scratch/copy/build/release" --target clean >/dev/null 2>"$scratch/err" ||
  ! grep -q "^ninja: .* was configured for $tree" "$scratch/err" || ! [ -f "$tree/bundle/words.pk" ]; then
  echo "a clean in a copied tree said '$(cat "$scratch/err")'; the checkout's bundle: $(ls "$tree/bundle")"
  failures=$((failures + 1))
fi
sed -i 's/answered: /answered by the copy: /' "$scratch/copy/src/programs/converter.cpp"
if ! answer="$("$scratch/copy/run" "10 km in miles" 2>"$scratch/err")" ||
  [ "$answer" != "answered by the copy: 10 km in miles" ]; then
  echo "a copy of the checkout answered '${answer:-}': $(cat "$scratch/err")"
  failures=$((failures + 1))
fi

# Two ./run at once: the second waits for the build the first is making rather than building the same
# files beside it (and starting a program the first is still writing). The second's standard error goes
# where the build steps say they started: its first word must be that it waits.
gates="$work/gates"
mkdir "$gates"
mkfifo "$gates/events" "$gates/go"
exec 3<>"$gates/events" 4<>"$gates/go"
echo "# changed at once" >>"$work/src/programs/converter.cpp"
"$work/run" "10 km in miles" >"$scratch/first" 2>/dev/null &
first=$!
read -r event <&3
"$work/run" "10 km in miles" >"$scratch/second" 2>&3 &
second=$!
read -r event <&3
case "$event" in
  "setup: waiting for "*) ;;
  *)
    echo "a second ./run during a build did not wait for it: '$event'"
    failures=$((failures + 1))
    ;;
esac
printf 'go\ngo\n' >&4
wait "$first" || { echo "the first of two ./run at once failed"; failures=$((failures + 1)); }
wait "$second" || { echo "the second of two ./run at once failed"; failures=$((failures + 1)); }
for run in first second; do
  [ "$(cat "$scratch/$run")" = "answered: 10 km in miles" ] ||
    { echo "the $run of two ./run at once answered '$(cat "$scratch/$run")'"; failures=$((failures + 1)); }
done
exec 3>&- 4>&-
rm -r "$gates"

# ./run --gui starts the application, which reads bundle files no query does: one removed or replaced by
# a link is made again (the link's target left as it was), and one replaced by a folder is named in one
# line, the application not started.
expect_gui() {
  local answer
  if ! answer="$("$work/run" --gui --here 2>"$work/err")" || [ "$answer" != "window: --here" ]; then
    echo "./run --gui after $1 answered '$answer': $(cat "$work/err")"
    failures=$((failures + 1))
  fi
}
expect_gui "a first start"
rm -f "$tree/bundle/picture.png"
expect_gui "the application's picture removed"
echo "someone else's" >"$scratch/elsewhere.png"
ln -sf "$scratch/elsewhere.png" "$tree/bundle/picture.png"
expect_gui "the application's picture replaced by a link"
if [ -L "$tree/bundle/picture.png" ] || [ "$(cat "$scratch/elsewhere.png")" != "someone else's" ]; then
  echo "the link in the picture's place was not replaced by the picture, or its target was written"
  failures=$((failures + 1))
fi
rm -f "$tree/bundle/picture.png"
mkdir "$tree/bundle/picture.png"
if "$work/run" --gui >"$work/out" 2>"$work/err" || [ -s "$work/out" ] ||
  [ "$(grep -c . "$work/err")" != 1 ] || ! grep -q "build/release/bundle/picture.png is a folder" "$work/err"; then
  echo "a folder in the picture's place: ./run --gui said '$(cat "$work/out")' and '$(cat "$work/err")'"
  failures=$((failures + 1))
fi
rmdir "$tree/bundle/picture.png"
expect_gui "the folder in the picture's place removed"

# A target that is no program of src/programs (a stand-in of the tests) is made again when removed. (Its
# stamp stands for the whole checkout: nothing is written in it meanwhile.)
"$work/scripts/setup.sh" release stub >/dev/null 2>&1
rm -f "$tree/tests/stub"
if ! "$work/scripts/setup.sh" release stub >/dev/null 2>"$scratch/err" || ! [ -f "$tree/tests/stub" ]; then
  echo "a stand-in removed was not built again: $(cat "$scratch/err")"
  failures=$((failures + 1))
fi

# A whole tree stands for the bundle and every program.
"$work/scripts/setup.sh" release >/dev/null 2>&1
whole="$(stamp_of all)"
rm -f "$tree/bundle/manifest.txt"
"$work/scripts/setup.sh" release >/dev/null 2>&1
if [ "$(stamp_of all)" = "$whole" ] || [ ! -f "$tree/bundle/manifest.txt" ]; then
  echo "the whole tree was not built again without its bundle"
  failures=$((failures + 1))
fi
exit $((failures > 0))
