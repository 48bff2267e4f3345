#!/usr/bin/env bash
# The two failure paths in a real terminal (tmux on a private socket), with a
# probe program that opens the console and then fails on purpose: a read past
# the end of a CVector, and a request for more memory than the process may
# have. Each must leave its report on standard error, end with status 255,
# and put the terminal back: the same settings as before and the cursor shown.
#   failures.sh path/to/rtrl-adder path/to/failure_probe
set -u
probe=$(readlink -f "${2:-$(dirname "${1:?usage: failures.sh rtrl-adder failure_probe}")/tests/failure_probe}")
[[ -x "$probe" ]] || { echo "FAIL: no failure_probe at $probe"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

# probe_case <mode> <extended regex of the whole standard error>
probe_case() {
  local mode=$1 want=$2 dir="$work/$1"
  mkdir "$dir"
  cat >"$dir/run.sh" <<RUN
stty -g >"$dir/before"
"$probe" $mode 2>"$dir/err"
echo \$? >"$dir/status"
stty -g >"$dir/after"
exec sleep 600
RUN
  new_window 100 30 "bash $dir/run.sh"
  if ! wait_for 'press a key' 30; then
    fail "$mode: the probe did not start"; screen; tmx kill-server; return
  fi
  # The console's modes are in force and the cursor is hidden; then a key
  # lets the probe fail.
  local tty
  tty=$(tmx display -p -t main '#{pane_tty}')
  [[ "$(stty -g <"$tty")" != "$(cat "$dir/before")" ]] || fail "$mode: the console did not change the modes"
  [[ $(tmx display -p -t main '#{cursor_flag}') == 0 ]] || fail "$mode: cursor not hidden while the console is open"
  tmx send-keys -t main x
  wait_file "$dir/after" 30 || fail "$mode: the probe did not end"
  [[ "$(cat "$dir/status" 2>/dev/null)" == 255 ]] || fail "$mode: status '$(cat "$dir/status" 2>/dev/null)', want 255"
  local err
  err=$(cat "$dir/err"; echo .)  # keeps the trailing line end
  [[ "${err%.}" =~ ^$want$ ]] || fail "$mode: standard error is '${err%.}'"
  cmp -s "$dir/before" "$dir/after" || fail "$mode: terminal settings differ after the end"
  [[ $(tmx display -p -t main '#{cursor_flag}') == 1 ]] || fail "$mode: cursor not visible after the end"
  screen | grep -q 'failure probe' || fail "$mode: the probe's screen did not stay"
  tmx kill-server
}

probe_case index 'Assertion failed at arrays/checked_array.h line [0-9]+: index >= 0 && index < size
Abnormal program termination: SIGABRT
'
# (A build with AddressSanitizer notes the refused request first.)
probe_case memory "(==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes
)?Virtual memory exceeded in \`new'
"

finish "failures test"
