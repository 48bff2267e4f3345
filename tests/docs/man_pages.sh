#!/usr/bin/env bash
# The manual pages as man shows them: each renders through groff and through
# man without a warning, and no line of it is wider than the 80 columns it
# is rendered in.
#   man_pages.sh page...
set -u
(($#)) || { echo "usage: man_pages.sh page..."; exit 2; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for page in "$@"; do
  name=$(basename "$page")
  [[ -s "$page" ]] || { fail "$name: no such page"; continue; }
  groff -man -ww -z "$page" 2>"$err" || fail "$name: groff ended with status $?"
  [[ ! -s "$err" ]] || fail "$name: groff: $(cat "$err")"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>"$err")
  [[ $? -eq 0 ]] || fail "$name: man ended with an error"
  [[ ! -s "$err" ]] || fail "$name: man: $(cat "$err")"
  grep -q '^NAME' <<<"$text" || fail "$name: no NAME section in what man shows"
  wide=$(awk 'length > 80' <<<"$text")
  [[ -z "$wide" ]] || fail "$name: lines wider than 80 columns: $wide"
done
if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "$# pages render without warnings"
