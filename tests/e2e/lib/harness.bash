# What every end-to-end script shares: a private work folder and tmux server
# (its own socket, no configuration file), a UTF-8 locale, failures counted
# and reported at the end, and waits that poll the screen, a file or any
# command.
# Source it after the script's own `set -u`; a script that has more to clean
# up defines extra_cleanup before sourcing.

work=$(mktemp -d)
sock="$work/tmux.0.sock"
tmx() { tmux -S "$sock" -f /dev/null "$@"; }
# fresh_server: the next tmux server gets a socket of its own, so that a new
# session never meets a killed server that is still going away.
servers=0
fresh_server() {
  servers=$((servers + 1))
  sock="$work/tmux.$servers.sock"
}
cleanup() {
  declare -F extra_cleanup >/dev/null && extra_cleanup
  local s
  for s in "$work"/tmux.*.sock; do
    [[ -S "$s" ]] && tmux -S "$s" -f /dev/null kill-server 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# new_window <columns> <rows> <command>: the session "main" running command
# in a window of that size, on a new tmux server whose history grows only
# when the screen scrolls (not when it is erased), so that scrolled() counts
# the lines that scrolled off the top.
new_window() {
  fresh_server
  tmx start-server \; set -g scroll-on-clear off \; new-session -d -s main -x "$1" -y "$2" "$3"
}
scrolled() { tmx display -p -t main '#{history_size}'; }

# cpu_ticks <pid>: the process's user and system time so far, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The visible screen of the window "main".
screen() { tmx capture-pane -p -t main; }

# wait_until <seconds> <command...>: runs the command every 0.1 s until it
# succeeds (status 0) or the time is up (status 1). The waits below are
# made of it.
wait_until() {
  local tenths=$(($1 * 10)) i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

on_screen() { screen | grep -q -- "$1"; }
has_content() { [[ -s "$1" ]]; }
has_line() { grep -q -- "$1" "$2" 2>/dev/null; }

wait_for() {  # wait_for <pattern on the screen> <seconds>
  wait_until "$2" on_screen "$1"
}

wait_file() {  # wait_file <file that gets content, a status file say> <seconds>
  wait_until "$2" has_content "$1"
}

wait_line() {  # wait_line <pattern> <file that gets a matching line> <seconds>
  wait_until "$3" has_line "$1" "$2"
}

# finish <name>: the script's result, from the failures counted.
finish() {
  if ((failures)); then
    if tmx has-session 2>/dev/null; then
      echo "--- last screen"
      screen
    fi
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1 passed"
}
