#!/usr/bin/env bash
# The real binary in a real terminal: tmux on a private socket, 100 x 50.
# Checks the picture and status rows, the shades, Space to pause and resume,
# Esc to end with status 0, the last screen left in place and the terminal's
# settings as they were before the start.
set -u
bin=$(readlink -f "${1:?usage: screen.sh path/to/rtrl-adder}")
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

cat >"$work/run.sh" <<RUN
stty -g >"$work/stty.before"
"$bin"
echo \$? >"$work/status"
stty -g >"$work/stty.after"
exec sleep 600
RUN
tmx new-session -d -s main -x 100 -y 50 "bash $work/run.sh"

wait_for '^keycmd: ' 20 || { fail "no status lines after 20 s"; screen; exit 1; }
sleep 1  # some examples

# The picture: rows 1 to 32, 25 columns, separators in columns 2, 19, 25.
shot=$(screen)
blank_rows=(2 12 29 31 33)
for r in $(seq 1 33); do
  line=$(sed -n "${r}p" <<<"$shot")
  if [[ " ${blank_rows[*]} " == *" $r "* ]]; then
    [[ -z "${line// /}" ]] || fail "row $r should be blank: '$line'"
    continue
  fi
  [[ ${#line} -eq 25 ]] || fail "row $r is ${#line} columns wide: '$line'"
  [[ "${line:1:1}${line:18:1}${line:24:1}" == "|||" ]] || fail "row $r separators: '$line'"
  case $r in
    1 | 30 | 32) [[ "${line:0:1}" == " " ]] || fail "row $r column 1 should be blank" ;;
    *) [[ "${line:0:1}" =~ ^[\ ░▒▓█]$ ]] || fail "row $r column 1 is no shade: '${line:0:1}'" ;;
  esac
  case $r in
    30 | 32) [[ "${line:2:16}${line:19:5}" =~ ^[\ ░▒▓█]+$ ]] || fail "row $r holds no shades: '$line'" ;;
    *) [[ "${line:2:16}${line:19:5}" =~ ^[+-]+$ ]] || fail "row $r holds no signs: '$line'" ;;
  esac
done
[[ "$(sed -n 11p <<<"$shot" | cut -c1)" == " " ]] || fail "start flag (row 11, column 1) not blank"
r32=$(sed -n 32p <<<"$shot")
[[ "${r32:23:1}" == " " ]] || fail "stop unit target (row 32, column 24) not blank"
[[ "${r32:2:16}" == "                " ]] || fail "target row columns 3 to 18 not blank"
grep -q '[░▒▓█]' <<<"$shot" || fail "no shade glyph on the screen"

sed -n 34p <<<"$shot" | grep -Eq '^smallest error: ([0-9]+\.[0-9]{15}|Inf) *$' || fail "row 34: $(sed -n 34p <<<"$shot")"
sed -n 35p <<<"$shot" | grep -Eq '^current error: +[0-9]+\.[0-9]{15} *$' || fail "row 35: $(sed -n 35p <<<"$shot")"
sed -n 36p <<<"$shot" | grep -Eq '^largest error: +(-Inf|[0-9]+\.[0-9]{15}) *$' || fail "row 36: $(sed -n 36p <<<"$shot")"
[[ -z "$(sed -n 37p <<<"$shot" | tr -d ' ')" ]] || fail "row 37 not blank"
if [[ $(uname -m) == x86_64 ]]; then
  sed -n 38p <<<"$shot" | grep -Eq '^total alloc: 123224 \(0x1e158\) *$' || fail "row 38: $(sed -n 38p <<<"$shot")"
else
  sed -n 38p <<<"$shot" | grep -Eq '^total alloc: [0-9]+ \(0x[0-9a-f]+\) *$' || fail "row 38: $(sed -n 38p <<<"$shot")"
fi
sed -n 39p <<<"$shot" | grep -Eq '^keycmd: -?[0-9]+ *$' || fail "row 39: $(sed -n 39p <<<"$shot")"

# Space pauses: the screen stops changing.
tmx send-keys -t main Space
sleep 0.5
a=$(screen); sleep 1; b=$(screen)
[[ "$a" == "$b" ]] || fail "the picture changed while paused"
# A second Space resumes.
tmx send-keys -t main Space
sleep 1
c=$(screen)
[[ "$c" != "$b" ]] || fail "the picture did not change after the second Space"

# Esc ends with status 0; the last screen stays; the terminal is restored.
tmx send-keys -t main Escape
wait_file "$work/status" 10
[[ "$(cat "$work/status" 2>/dev/null)" == 0 ]] || fail "exit status '$(cat "$work/status" 2>/dev/null)' after Esc"
wait_file "$work/stty.after" 5
cmp -s "$work/stty.before" "$work/stty.after" || fail "terminal settings differ after the end"
last=$(screen)
[[ "$(sed -n 38p <<<"$last")" == "$(sed -n 38p <<<"$c")" ]] || fail "last screen not left in place"
sed -n 1p <<<"$last" | grep -q '^ |[+-]*|[+-]*|$' || fail "picture gone after the end"

finish "screen test"
