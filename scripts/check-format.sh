#!/usr/bin/env bash
# Fails when a tracked C or C++ source differs from what clang-format makes of it.
# With QV_FORMAT_FILES set (space-separated paths), checks only those.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/options.sh" scripts/check-format.sh 0 "$@"
cd "$root"
if [ -n "${QV_FORMAT_FILES:-}" ]; then
  read -r -a files <<< "$QV_FORMAT_FILES"
elif [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' -o -name '*.c')
fi
[ ${#files[@]} -eq 0 ] && exit 0
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: run 'clang-format -i' on the files above" >&2
  exit 1
fi
