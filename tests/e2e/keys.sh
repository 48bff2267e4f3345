#!/usr/bin/env bash
# Keys as terminals and users send them, to the real binary in a real
# terminal (tmux on a private socket, 100 x 50), and through a pipe:
#   - a burst of 30 Spaces in one write, then one Esc: status 0
#   - Alt+letter (ESC and the letter in one write): still running, not Esc
#   - rxvt's Shift+F11 (ESC [ 2 3 $), then Space: paused; the Space is no
#     part of the sequence
#   - through a pipe: 15 letters, 16 Spaces and an Esc end with status 0
set -u
bin=$(readlink -f "${1:?usage: keys.sh path/to/rtrl-adder}")
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

# start <case>: the program in a new tmux server; $dir holds its status file.
start() {
  dir="$work/$1"
  mkdir "$dir"
  cat >"$dir/run.sh" <<RUN
"$bin"
echo \$? >"$dir/status"
exec sleep 600
RUN
  new_window 100 50 "bash $dir/run.sh"
  wait_for '^keycmd: ' 30 || { fail "$1: no status lines after 30 s"; return 1; }
}

# ends_with <case> <status> <seconds>
ends_with() {
  wait_file "$dir/status" "$3" || { fail "$1: still running $3 s after Esc"; return; }
  [[ "$(cat "$dir/status")" == "$2" ]] || fail "$1: status '$(cat "$dir/status")', want $2"
}

# Changing: two screens a moment apart differ.
changing() {
  local a
  a=$(screen); sleep 0.5
  [[ "$(screen)" != "$a" ]]
}

if start burst; then
  tmx send-keys -t main -l "$(printf ' %.0s' {1..30})"
  sleep 0.5
  tmx send-keys -t main Escape
  ends_with "30 Spaces, then Esc" 0 5
fi
tmx kill-server

if start alt; then
  tmx send-keys -t main M-a
  sleep 1
  [[ ! -e "$dir/status" ]] || fail "Alt+a ended the program with status $(cat "$dir/status")"
  changing || fail "Alt+a: the picture stopped changing"
  sed -n 39p <<<"$(screen)" | grep -Eq '^keycmd: -?[0-9]+ *$' || fail "Alt+a: row 39 is '$(sed -n 39p <<<"$(screen)")'"
  tmx send-keys -t main Escape
  ends_with "Esc after Alt+a" 0 5
fi
tmx kill-server

if start rxvt; then
  tmx send-keys -t main -l $'\e[23$'
  sleep 0.3
  changing || fail "Shift+F11 (rxvt): the picture stopped changing"
  tmx send-keys -t main Space
  sleep 0.5
  changing && fail "Shift+F11 (rxvt), then Space: not paused"
  tmx send-keys -t main Space
  sleep 0.5
  changing || fail "Shift+F11 (rxvt), then Space twice: not running again"
  tmx send-keys -t main Escape
  ends_with "Esc after Shift+F11 (rxvt)" 0 5
fi
tmx kill-server

# Through a pipe, all in one write.
{ printf 'abcdefghijklmno'; printf ' %.0s' {1..16}; printf '\033'; } |
  timeout 20 "$bin" >"$work/pipe.out" 2>"$work/pipe.err"
status=$?
[[ $status -eq 0 ]] || fail "pipe of 15 letters, 16 Spaces, Esc: status $status, want 0"
[[ $(grep -c '^getch$' "$work/pipe.out") -eq 16 ]] ||
  fail "pipe of 15 letters, 16 Spaces, Esc: $(grep -c '^getch$' "$work/pipe.out") getch lines, want 16"

finish "keys test"
