#!/usr/bin/env bash
# Endings that race or block, to the real binary in a real terminal (tmux on
# a private socket, 100 x 50), each case run 20 times to catch a race (the
# count is the third argument; tests/CMakeLists.txt runs tstp-cont 50 times). A
# shell with job control runs the program, reads the terminal's settings
# before it starts and after it ends, and writes its status. One case:
#   storm           ^C^\ 300 times in one piece: 130 (SIGINT, the first)
#   three-ctrl-c    three ^C in one write: 130
#   kill-int-quit-term  kill -INT, -QUIT, -TERM back to back: 130
#   ctrl-s-esc      ^S is a key: the program goes on drawing; Esc ends it, 0
#   kill-pipe       kill -PIPE, standard output the terminal: 141
#   head            rtrl-adder | head -1 in the terminal: 141 (SIGPIPE)
#   closed          the terminal goes away with SIGHUP ignored (trap '' HUP,
#                   as nohup does): 129, as a hang-up gives, within seconds
#   tstp-cont       kill -TSTP then kill -CONT back to back, from a parent
#                   without job control: the program runs on a second later
#                   (a continue cancels a stop held to the end of a frame,
#                   and the program never sends a stop of its own that
#                   could drop the continue); Esc ends it, 0. Not one run
#                   may stay stopped.
# Each run checks the status, the terminal's settings as before and the
# cursor visible; the closed terminal has neither left to check, and there
# the process must be gone.
#   endings.sh <rtrl-adder> <case> [runs]
# (tests/CMakeLists.txt runs each case as a test of its own: a case added
# here goes into its list too.)
set -u
bin=$(readlink -f "${1:?usage: endings.sh path/to/rtrl-adder case [runs]}")
case=${2:?usage: endings.sh path/to/rtrl-adder case [runs]}
runs=${3:-20}
extra_cleanup() { [[ -n "${pid:-}" ]] && kill -KILL "$pid" 2>/dev/null; }
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
cursor() { tmx display -p -t main '#{cursor_flag}'; }
alive() { kill -0 "$1" 2>/dev/null; }

# The cases: the shell's status, how the program is started ("program" is
# replaced by it), what the shell does first, what the program draws before
# the case acts ("-": nothing to wait for), and the action itself.
declare -A want start prepare drawn
want[storm]=130 want[three-ctrl-c]=130 want[kill-int-quit-term]=130
want[ctrl-s-esc]=0 want[kill-pipe]=141 want[head]=141 want[closed]=129
want[tstp-cont]=0
for c in "${!want[@]}"; do start[$c]=program prepare[$c]= drawn[$c]='^keycmd: '; done
start[head]='program | head -1; (exit ${PIPESTATUS[0]})'
drawn[head]=-
prepare[closed]="trap '' HUP"
# A subshell between the job and the program: the job's shell sees no stop
# of its own, and the program's group is not orphaned, so that a stop of the
# program is a real one.
start[tstp-cont]='(program; status=$?; exit $status)'
[[ -n "${want[$case]:-}" ]] || { echo "unknown case '$case'"; exit 2; }

act() {
  case $case in
    storm) tmx send-keys -t main -H $(printf '03 1c %.0s' $(seq 300)) ;;
    three-ctrl-c) tmx send-keys -t main -H 03 03 03 ;;
    kill-int-quit-term) kill -INT "$pid"; kill -QUIT "$pid"; kill -TERM "$pid" ;;
    ctrl-s-esc)
      tmx send-keys -t main C-s
      local a
      sleep 0.2; a=$(screen); sleep 0.3
      [[ "$(screen)" != "$a" ]] || fail "$run: the picture stands still after ^S"
      tmx send-keys -t main Escape
      ;;
    kill-pipe) kill -PIPE "$pid" ;;
    head) ;;
    closed) tmx kill-server ;;
    tstp-cont)
      kill -TSTP "$pid"
      kill -CONT "$pid"
      sleep 1
      if [[ $(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) == T ]]; then
        fail "$run: still stopped a second after the continue"
        kill -CONT "$pid"
      fi
      tmx send-keys -t main Escape
      ;;
  esac
}

for ((r = 1; r <= runs; r++)); do
  run="$case, run $r"
  dir="$work/$r"
  mkdir "$dir"
  # The program, started through sh so that its pid is known.
  program="sh -c 'echo \$\$ >\"\$1/pid\"; exec \"\$0\"' \"$bin\" \"$dir\""
  # (The trap keeps the shell going when its job dies of a signal.)
  cat >"$dir/run.sh" <<RUN
set -m
trap true INT QUIT TERM
${prepare[$case]}
stty -g >"$dir/before"
${start[$case]//program/$program}
echo \$? >"$dir/status"
stty -g >"$dir/after"
# A terminal that is gone leaves nothing to wait for.
[ -t 0 ] && exec sleep 600
RUN
  new_window 100 50 "bash $dir/run.sh"
  pid=
  wait_file "$dir/pid" 10 || { fail "$run: the program did not start"; continue; }
  pid=$(cat "$dir/pid")
  if [[ ${drawn[$case]} != - ]]; then
    wait_for "${drawn[$case]}" 20 || { fail "$run: nothing drawn after 20 s"; tmx kill-server; continue; }
    # The checks after the end can fail: the program has changed both.
    [[ $(cursor) == 0 ]] || fail "$run: cursor visible while the program draws"
    [[ "$(stty -g <"$(tmx display -p -t main '#{pane_tty}')")" != "$(cat "$dir/before")" ]] ||
      fail "$run: the program did not change the terminal's settings"
  fi
  act
  if ! wait_file "$dir/status" 10; then
    fail "$run: still running 10 s later (state $(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null))"
  elif [[ "$(cat "$dir/status")" != "${want[$case]}" ]]; then
    fail "$run: status '$(cat "$dir/status")', want ${want[$case]}"
  fi
  if [[ $case == closed ]]; then
    ! alive "$pid" || fail "$run: the program still runs after its terminal went away"
  else
    wait_file "$dir/after" 5
    cmp -s "$dir/before" "$dir/after" || fail "$run: terminal settings differ after the end"
    [[ $(cursor) == 1 ]] || fail "$run: cursor not visible after the end"
  fi
  alive "$pid" && kill -KILL "$pid"
  pid=
  tmx kill-server 2>/dev/null
  ((failures)) && break  # the first run that fails tells enough
done

finish "endings test ($case, $runs runs)"
