#!/bin/bash
# Every C++ file of the project keeps the style of .clang-format. The files are git's
# tracked ones when this is a checkout, else every .cpp and .h below the top.
# Usage: check_format.sh SOURCE_DIR
set -u
top=${1:?usage: $0 SOURCE_DIR}
cd "$top" || exit 2
command -v clang-format >/dev/null || { echo "SKIPPED: clang-format is not installed (scripts/install-deps.sh test installs it)"; exit 77; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no C++ files found under $top"; exit 1; }
if clang-format --dry-run --Werror "${files[@]}"; then
  echo "${#files[@]} files keep the style"
else
  echo "FAIL: reformat with: clang-format -i FILE (the lines above say where)"
  exit 1
fi
