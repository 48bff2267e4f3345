#!/usr/bin/env bash
# The window's size, in a real terminal (tmux on a private socket whose
# history counts the lines that scroll off the screen):
#   - 80 x 24, too small: a notice of what the screen needs and what the
#     window has, no scrolling, training goes on, Esc ends with status 0
#   - resized from 80 x 24 to 100 x 50: the whole screen drawn, no notice
#     left; paused under the notice, then resized: the paused screen whole
#   - at the smallest window the screen needs, 40 x 43, any number of pauses
#     and resumes never scrolls; at 40 x 42 the notice shows instead
#   - resized while paused: the whole screen drawn again, key line included
#   - paused, the program waits without using the processor: under 1 % of a
#     core over two seconds, read from /proc (a behaviour check, not a speed
#     goal)
set -u
bin=$(readlink -f "${1:?usage: window.sh path/to/rtrl-adder}")
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"
hz=$(getconf CLK_TCK)

# start <case> <columns> <rows>: the program in a new window; $dir holds its
# files, $pid its process.
start() {
  dir="$work/$1"
  mkdir "$dir"
  cat >"$dir/run.sh" <<RUN
stty -g >"$dir/before"
sh -c 'echo \$\$ >"\$1/pid"; exec "\$0"' "$bin" "$dir"
echo \$? >"$dir/status"
stty -g >"$dir/after"
exec sleep 600
RUN
  new_window "$2" "$3" "bash $dir/run.sh"
  wait_file "$dir/pid" 10 || { fail "$1: the program did not start"; return 1; }
  pid=$(cat "$dir/pid")
}

# ended <case>: status 0 after Esc, the terminal's settings as before.
ended() {
  wait_file "$dir/after" 10 || { fail "$1: still running after Esc"; return; }
  [[ "$(cat "$dir/status")" == 0 ]] || fail "$1: status '$(cat "$dir/status")' after Esc, want 0"
  cmp -s "$dir/before" "$dir/after" || fail "$1: terminal settings differ after the end"
}

# whole_screen <case> <rows> [getch]: the whole screen in place: the
# picture's first row, the status rows 34 to 39, row 33 blank and the rows
# below 39 blank, but for the "getch" lines of a pause and a resume on rows 40
# and 41 when the third argument is given.
whole_screen() {
  local shot r
  shot=$(screen)
  sed -n 1p <<<"$shot" | grep -q '^ |[+-]*|[+-]*|$' || fail "$1: row 1: '$(sed -n 1p <<<"$shot")'"
  sed -n 34p <<<"$shot" | grep -Eq '^smallest error: ' || fail "$1: row 34: '$(sed -n 34p <<<"$shot")'"
  sed -n 38p <<<"$shot" | grep -Eq '^total alloc: ' || fail "$1: row 38: '$(sed -n 38p <<<"$shot")'"
  sed -n 39p <<<"$shot" | grep -Eq '^keycmd: -?[0-9]+ *$' || fail "$1: row 39: '$(sed -n 39p <<<"$shot")'"
  [[ -z "$(sed -n 33p <<<"$shot" | tr -d ' ')" ]] || fail "$1: row 33 not blank"
  for r in $(seq 40 "$2"); do
    line=$(sed -n "${r}p" <<<"$shot" | tr -d ' ')
    [[ -z "$line" || ($# -gt 2 && $r -le 41 && "$line" == getch) ]] || fail "$1: row $r: '$line'"
  done
  grep -q 'rtrl-adder needs' <<<"$shot" && fail "$1: the notice is still on the screen"
}

# An 80 x 24 window: the notice, then the whole screen once it is resized.
if start small 80 24; then
  wait_for 'needs at least 40 x 43' 20 || fail "80 x 24: no notice"
  screen | grep -q '80 x 24' || fail "80 x 24: the notice does not say what the window has"
  screen | grep -q 'Esc ends' || fail "80 x 24: the notice does not say how to end"
  t0=$(cpu_ticks "$pid"); sleep 2; t1=$(cpu_ticks "$pid")
  # A tenth of a core at least: on a busy machine the training shares it.
  (((t1 - t0) * 100 > 2 * hz * 10)) || fail "80 x 24: $((t1 - t0)) ticks in 2 s: not training"
  [[ $(scrolled) == 0 ]] || fail "80 x 24: $(scrolled) lines scrolled off the screen"
  tmx resize-window -t main -x 100 -y 50
  sleep 0.5
  whole_screen "80 x 24 to 100 x 50" 50
  tmx resize-window -t main -x 80 -y 24
  sleep 0.5
  screen | grep -q 'needs at least 40 x 43' || fail "back to 80 x 24: no notice"
  [[ -z "$(screen | sed -n '4,$p' | tr -d ' \n')" ]] || fail "back to 80 x 24: more than the notice on the screen"
  tmx send-keys -t main Escape
  ended "Esc at 80 x 24"
fi
tmx kill-server

# Paused while the notice shows, then resized to fit: the paused screen drawn
# whole, its key line the Space that paused it.
if start small-paused 80 24; then
  wait_for 'needs at least 40 x 43' 20 || fail "80 x 24, paused: no notice"
  tmx send-keys -t main Space
  sleep 0.5
  tmx resize-window -t main -x 100 -y 50
  sleep 0.5
  whole_screen "80 x 24 paused, then 100 x 50" 50
  sed -n 39p <<<"$(screen)" | grep -q '^keycmd: 57 *$' || fail "80 x 24 paused, then 100 x 50: key line '$(sed -n 39p <<<"$(screen)")'"
  a=$(screen); sleep 0.5
  [[ "$(screen)" == "$a" ]] || fail "80 x 24 paused, then 100 x 50: the screen changes while paused"
  tmx send-keys -t main Escape
  ended "Esc after a pause under the notice"
fi
tmx kill-server

# The smallest window: pauses and resumes never scroll; one row less is too
# small.
if start smallest 40 43; then
  wait_for '^keycmd: ' 20 || fail "40 x 43: no key line"
  for ((i = 0; i < 20; i++)); do
    tmx send-keys -t main Space; sleep 0.05
    tmx send-keys -t main Space; sleep 0.05
  done
  sleep 0.5
  [[ $(scrolled) == 0 ]] || fail "40 x 43: $(scrolled) lines scrolled off the screen in 20 pauses and resumes"
  whole_screen "40 x 43 after 20 pauses and resumes" 43 getch
  tmx resize-window -t main -x 40 -y 42
  sleep 0.5
  screen | grep -q 'needs at least 40 x 43' || fail "40 x 42: no notice"
  tmx send-keys -t main Escape
  ended "Esc at 40 x 42"
fi
tmx kill-server

# Paused: no processor time; resized: drawn again with the key line.
if start paused 100 50; then
  wait_for '^keycmd: ' 20 || fail "paused: no key line"
  tmx send-keys -t main Space
  wait_for '^getch' 5 || fail "paused: no getch line"
  sleep 0.3
  t0=$(cpu_ticks "$pid"); sleep 2; t1=$(cpu_ticks "$pid")
  (((t1 - t0) * 100 < 2 * hz)) || fail "paused: $((t1 - t0)) ticks in 2 s, $(((t1 - t0) * 100 / (2 * hz))) % of a core"
  tmx resize-window -t main -x 90 -y 45
  sleep 0.5
  whole_screen "paused, resized to 90 x 45" 45
  sed -n 39p <<<"$(screen)" | grep -q '^keycmd: 57 *$' || fail "paused, resized: key line '$(sed -n 39p <<<"$(screen)")'"
  a=$(screen); sleep 0.5
  [[ "$(screen)" == "$a" ]] || fail "paused, resized: the screen changes"
  tmx send-keys -t main Space
  sleep 0.5
  [[ "$(screen)" != "$a" ]] || fail "paused, resized: Space did not resume"
  tmx send-keys -t main Escape
  ended "Esc after a resize while paused"
fi

finish "window test"
