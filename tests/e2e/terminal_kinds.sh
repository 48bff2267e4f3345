#!/usr/bin/env bash
# Kinds of terminal, in a real one (tmux on a private socket, 100 x 50):
#   - LC_ALL=C (a character set that is not UTF-8): the shades are drawn
#     with the ASCII characters . : * # (light to dark), no UTF-8 glyph
#   - TERM=dumb (no cursor movement): one line on standard error, status 1,
#     and the terminal untouched: nothing drawn, cursor shown, settings as
#     they were
set -u
bin=$(readlink -f "${1:?usage: terminal_kinds.sh path/to/rtrl-adder}")
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

# run_in <case> <environment>: the program in a new window, with the
# environment given; $dir holds its status, error stream and settings.
run_in() {
  dir="$work/$1"
  mkdir "$dir"
  cat >"$dir/run.sh" <<RUN
stty -g >"$dir/before"
env $2 "$bin" 2>"$dir/err"
echo \$? >"$dir/status"
stty -g >"$dir/after"
exec sleep 600
RUN
  new_window 100 50 "bash $dir/run.sh"
}

run_in c-locale "LC_ALL=C"
if wait_for '^keycmd: ' 20; then
  sleep 0.5
  shot=$(screen)
  grep -q '[░▒▓█]' <<<"$shot" && fail "LC_ALL=C: UTF-8 shades on the screen"
  LC_ALL=C grep -q $'[\x80-\xff]' <<<"$shot" && fail "LC_ALL=C: bytes that are not ASCII on the screen"
  shades=$(for r in $(seq 3 32); do sed -n "${r}p" <<<"$shot" | cut -c1; done; sed -n '30p;32p' <<<"$shot" | cut -c3-18,20-24)
  [[ "$(tr -d ' .:*#\n' <<<"$shades")" == "" ]] || fail "LC_ALL=C: shade cells hold '$(tr -d ' .:*#\n' <<<"$shades")'"
  [[ "$(tr -d ' \n' <<<"$shades")" != "" ]] || fail "LC_ALL=C: no shade drawn at all"
  tmx send-keys -t main Escape
  wait_file "$dir/after" 10 || fail "LC_ALL=C: still running after Esc"
  [[ "$(cat "$dir/status")" == 0 ]] || fail "LC_ALL=C: status '$(cat "$dir/status")', want 0"
else
  fail "LC_ALL=C: no status lines after 20 s"
fi
tmx kill-server

run_in dumb "TERM=dumb"
if wait_file "$dir/after" 10; then
  [[ "$(cat "$dir/status")" == 1 ]] || fail "TERM=dumb: status '$(cat "$dir/status")', want 1"
  [[ "$(cat "$dir/err")" == "rtrl-adder: this terminal (TERM=dumb) cannot move the cursor; run it in one that can" ]] ||
    fail "TERM=dumb: standard error '$(cat "$dir/err")'"
  [[ -z "$(screen | tr -d ' \n')" ]] || fail "TERM=dumb: something was drawn: '$(screen | tr -s ' \n' ' ')'"
  [[ $(tmx display -p -t main '#{cursor_flag}') == 1 ]] || fail "TERM=dumb: the cursor was hidden"
  cmp -s "$dir/before" "$dir/after" || fail "TERM=dumb: terminal settings changed"
else
  fail "TERM=dumb: the program did not end"
fi

finish "terminal kinds test"
