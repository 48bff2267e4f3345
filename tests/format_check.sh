#!/usr/bin/env bash
# Fails on any C++ file of the tree that clang-format (.clang-format at the
# root) would change, and names it; `clang-format -i FILE` fixes it.
#   format_check.sh [source dir]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
command -v clang-format >/dev/null || { echo "FAIL: clang-format not found"; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/format_check.$$; then
  grep -o '^[^:]*\.\(cpp\|h\):' /tmp/format_check.$$ | sort -u | sed 's/:$//; s/^/needs clang-format -i: /'
  rm -f /tmp/format_check.$$
  exit 1
fi
rm -f /tmp/format_check.$$
echo "${#files[@]} files formatted"
