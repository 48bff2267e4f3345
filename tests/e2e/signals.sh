#!/usr/bin/env bash
# Signals to the real binary in a real terminal (tmux on a private socket,
# 100 x 50). A shell with job control, as an interactive one has, runs the
# program in its own process group in the terminal's foreground and reads the
# terminal's settings before the start and after the end (or the stop).
#   SIGINT (kill and Ctrl-C), SIGTERM, SIGHUP, SIGUSR1, SIGXCPU (sent, and
#     from a CPU time limit of 2 s): status 128 + the signal's number,
#     settings as before, cursor visible
#   Ctrl-Z: settings as before and cursor visible while stopped; after fg the
#     program draws in place again (picture changing, status rows 34 to 39,
#     nothing left over in row 33 or below row 39), Esc ends it with 0
#   Ctrl-Z, then bg: the terminal's settings stay the shell's; fg draws again
#   Ctrl-Z while paused: after fg the paused screen is drawn whole, with its
#     key line on row 39, and stands still until Space
#   a resized window: the program goes on drawing, Esc ends it with 0
set -u
bin=$(readlink -f "${1:?usage: signals.sh path/to/rtrl-adder}")
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
cursor() { tmx display -p -t main '#{cursor_flag}'; }
state() { awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null; }  # R, S, T, ...
not_stopped() { [[ $(state "$1") != T ]]; }

# start <case>: the program running in a new tmux server, its pid in $pid and
# the case's files in $dir. After the program ends or stops the shell writes
# its status and the settings; once "$dir/fg" exists it brings a stopped
# program back with fg and writes its status and the settings again.
start() {
  dir="$work/$1"
  mkdir "$dir"
  # (The trap keeps the shell going when its job dies of SIGINT; the program
  # itself starts with the default action.)
  cat >"$dir/run.sh" <<RUN
set -m
trap true INT
stty -g >"$dir/before"
${limit:-}
sh -c 'echo \$\$ >"\$1/pid"; exec "\$0"' "$bin" "$dir"
echo \$? >"$dir/status"
stty -g >"$dir/after"
while [ ! -e "$dir/fg" ]; do
  if [ -e "$dir/bg" ] && [ ! -e "$dir/after.bg" ]; then
    bg >/dev/null; sleep 0.5; stty -g >"$dir/after.bg"
  fi
  sleep 0.1
done
fg >/dev/null
echo \$? >"$dir/status.fg"
stty -g >"$dir/after.fg"
exec sleep 600
RUN
  new_window 100 50 "bash $dir/run.sh"
  pid=
  wait_for '^keycmd: ' 30 && wait_file "$dir/pid" 5 || { fail "$1: no status lines after 30 s"; screen; return 1; }
  pid=$(cat "$dir/pid")
  # The checks below can fail: the console has changed both.
  [[ $(cursor) == 0 ]] || fail "$1: cursor visible while the program draws"
  [[ "$(stty -g <"$(tmx display -p -t main '#{pane_tty}')")" != "$(cat "$dir/before")" ]] ||
    fail "$1: the program did not change the terminal's settings"
}

# ended <case> <status> [status file] [settings file]
ended() {
  local status_file=${3:-$dir/status} settings=${4:-$dir/after}
  wait_file "$settings" 20 || { fail "$1: the program did not end"; return; }
  [[ "$(cat "$status_file")" == "$2" ]] || fail "$1: status '$(cat "$status_file")', want $2"
  cmp -s "$dir/before" "$settings" || fail "$1: terminal settings differ after the end"
  [[ $(cursor) == 1 ]] || fail "$1: cursor not visible after the end"
}

# Drawing in place: two screens a moment apart differ in the picture, the
# status rows stand at 34 to 39, and row 33 and the rows below 39 are blank.
draws_in_place() {
  local a b r
  a=$(screen); sleep 0.7; b=$(screen)
  [[ "$(sed -n 1,32p <<<"$a")" != "$(sed -n 1,32p <<<"$b")" ]] || fail "$1: the picture does not change"
  sed -n 1p <<<"$b" | grep -q '^ |[+-]*|[+-]*|$' || fail "$1: row 1: '$(sed -n 1p <<<"$b")'"
  sed -n 34p <<<"$b" | grep -Eq '^smallest error: ' || fail "$1: row 34: '$(sed -n 34p <<<"$b")'"
  sed -n 38p <<<"$b" | grep -Eq '^total alloc: ' || fail "$1: row 38: '$(sed -n 38p <<<"$b")'"
  sed -n 39p <<<"$b" | grep -Eq '^keycmd: -?[0-9]+ *$' || fail "$1: row 39: '$(sed -n 39p <<<"$b")'"
  for r in 33 $(seq 40 "$2"); do
    [[ -z "$(sed -n "${r}p" <<<"$b" | tr -d ' ')" ]] || fail "$1: row $r not blank: '$(sed -n "${r}p" <<<"$b")'"
  done
}

# The fatal signals, sent with kill and, for SIGINT, typed as Ctrl-C.
for sig in INT TERM HUP USR1 XCPU; do
  if start "kill-$sig"; then
    kill -"$sig" "$pid"
    ended "kill -$sig" $((128 + $(kill -l "$sig")))
  fi
  tmx kill-server
done
# A soft CPU time limit: the kernel sends SIGXCPU once the program has used it.
if limit="ulimit -S -t 2" start cpu-limit; then
  ended "CPU time limit" $((128 + $(kill -l XCPU)))
fi
tmx kill-server
if start ctrl-c; then
  tmx send-keys -t main C-c
  ended Ctrl-C $((128 + $(kill -l INT)))
fi
tmx kill-server

# Ctrl-Z stops the program with the terminal put back; fg brings it back.
if start ctrl-z; then
  tmx send-keys -t main C-z
  ended Ctrl-Z $((128 + $(kill -l TSTP)))
  [[ $(state "$pid") == T ]] || fail "Ctrl-Z: process state '$(state "$pid")', not stopped"
  a=$(screen); sleep 0.5
  [[ "$(screen)" == "$a" ]] || fail "Ctrl-Z: the screen changes while stopped"
  touch "$dir/fg"
  wait_until 5 not_stopped "$pid"
  sleep 0.5
  [[ $(cursor) == 0 ]] || fail "fg: cursor not hidden again"
  draws_in_place fg 50
  tmx send-keys -t main Escape
  ended "Esc after fg" 0 "$dir/status.fg" "$dir/after.fg"
fi
tmx kill-server

# Ctrl-Z, then bg: in the background the program leaves the terminal's
# settings as the shell has them (it waits to be in the foreground); fg
# brings it back drawing.
if start ctrl-z-bg; then
  tmx send-keys -t main C-z
  ended "Ctrl-Z before bg" $((128 + $(kill -l TSTP)))
  touch "$dir/bg"
  wait_file "$dir/after.bg" 10 || fail "bg: the shell did not go on"
  cmp -s "$dir/before" "$dir/after.bg" || fail "bg: terminal settings changed under the shell"
  [[ $(cursor) == 1 ]] || fail "bg: cursor hidden under the shell"
  touch "$dir/fg"
  sleep 1
  [[ $(cursor) == 0 ]] || fail "fg after bg: cursor not hidden again"
  draws_in_place "fg after bg" 50
  tmx send-keys -t main Escape
  ended "Esc after bg and fg" 0 "$dir/status.fg" "$dir/after.fg"
fi
tmx kill-server

# Ctrl-Z while paused: after fg the whole paused screen is drawn again, its
# key line (row 39) too, and it stands still until Space.
if start ctrl-z-paused; then
  tmx send-keys -t main Space
  wait_for '^getch' 5 || fail "Ctrl-Z paused: no getch line"
  tmx send-keys -t main C-z
  ended "Ctrl-Z paused" $((128 + $(kill -l TSTP)))
  touch "$dir/fg"
  wait_until 5 not_stopped "$pid"
  sleep 0.5
  a=$(screen)
  sed -n 1p <<<"$a" | grep -q '^ |[+-]*|[+-]*|$' || fail "fg paused: row 1: '$(sed -n 1p <<<"$a")'"
  sed -n 34p <<<"$a" | grep -Eq '^smallest error: ' || fail "fg paused: row 34: '$(sed -n 34p <<<"$a")'"
  sed -n 39p <<<"$a" | grep -Eq '^keycmd: 57 *$' || fail "fg paused: row 39: '$(sed -n 39p <<<"$a")'"
  sleep 0.5
  [[ "$(screen)" == "$a" ]] || fail "fg paused: the screen changes while paused"
  tmx send-keys -t main Space
  sleep 0.5
  [[ "$(screen)" != "$a" ]] || fail "fg paused: Space did not resume"
  tmx send-keys -t main Escape
  ended "Esc after fg paused" 0 "$dir/status.fg" "$dir/after.fg"
fi
tmx kill-server

# A resized window (SIGWINCH): the program goes on drawing.
if start resize; then
  tmx resize-window -t main -x 80 -y 45
  sleep 0.3
  [[ $(tmx display -p -t main '#{window_height}') == 45 ]] || fail "resize: the window was not resized"
  draws_in_place "80 x 45" 45
  tmx resize-window -t main -x 120 -y 60
  sleep 0.3
  draws_in_place "120 x 60" 60
  tmx send-keys -t main Escape
  ended "Esc after resizes" 0
fi

finish "signals test"
