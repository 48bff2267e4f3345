#!/usr/bin/env bash
# The real binary without a terminal: standard output into a pipe whose
# reader goes away, standard input at its end from the start, and keys that
# come through a pipe.
#   - rtrl-adder | head -c 100000 ends within seconds, killed by SIGPIPE,
#     with nothing on standard error and no cursor hidden in what it wrote
#   - with standard input from /dev/null it trains (its output grows), stops
#     reading the input once it has ended, and SIGTERM ends it with 143
#   - printf ' \033' | rtrl-adder: Space pauses (getch takes the Space), Esc
#     ends with status 0, and nothing is drawn after the "getch" line
# Also the command line: --version, --help and a bad argument.
set -u
bin=$(readlink -f "${1:?usage: pipes.sh path/to/rtrl-adder}")
extra_cleanup() { [[ -n "${pid:-}" ]] && kill -KILL "$pid" 2>/dev/null; }
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

# The reader goes away: the program ends quietly.
timeout 20 "$bin" </dev/null 2>"$work/err" | head -c 100000 >"$work/out"
status=${PIPESTATUS[0]}
[[ $status -ne 124 ]] || fail "| head: still running after 20 s"
[[ $status -eq $((128 + $(kill -l PIPE))) ]] || fail "| head: status $status, want 141 (SIGPIPE)"
[[ ! -s "$work/err" ]] || fail "| head: standard error: '$(cat "$work/err")'"
[[ $(wc -c <"$work/out") -eq 100000 ]] || fail "| head: $(wc -c <"$work/out") bytes read, want 100000"
# The cursor is a terminal's: a pipe, whose reader may show it on the user's
# terminal, gets no sequence that hides or shows it.
grep -q $'\e\[?25[lh]' "$work/out" && fail "| head: the stream hides or shows the cursor"

# Input at its end from the start: the program keeps training and does not
# read again. syscr counts the read calls the process made.
"$bin" </dev/null >"$work/train.out" 2>"$work/train.err" &
pid=$!
wait_line '^keycmd: ' "$work/train.out" 30 || fail "/dev/null: no status lines after 30 s"
sleep 0.5
reads() { awk '/^syscr:/ { print $2 }' "/proc/$pid/io"; }
size1=$(wc -c <"$work/train.out"); reads1=$(reads)
sleep 1.5
size2=$(wc -c <"$work/train.out"); reads2=$(reads)
((size2 > size1)) || fail "/dev/null: the output does not grow ($size1 then $size2 bytes)"
[[ -n "$reads1" && -n "$reads2" ]] || fail "/dev/null: no read count in /proc/$pid/io"
((reads2 - reads1 <= 2)) || fail "/dev/null: $((reads2 - reads1)) reads in 1.5 s after the end of input"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
[[ $status -eq 143 ]] || fail "/dev/null: status $status after SIGTERM, want 143"
[[ ! -s "$work/train.err" ]] || fail "/dev/null: standard error: '$(cat "$work/train.err")'"

# Keys through a pipe: Space, then Esc.
printf ' \033' | timeout 20 "$bin" >"$work/keys.out" 2>"$work/keys.err"
status=$?
[[ $status -eq 0 ]] || fail "Space, Esc: status $status, want 0"
[[ $(grep -c '^getch$' "$work/keys.out") -eq 1 ]] || fail "Space, Esc: not one getch line"
grep -q '^keycmd: 57 *$' "$work/keys.out" || fail "Space, Esc: no 'keycmd: 57' line"
# After the getch line only the console's closing sequence (the cursor below
# the screen, neither hidden nor shown in a pipe) comes.
[[ "$(tail -c 30 "$work/keys.out")" == *$'\ngetch\n\e[999;1H' ]] ||
  fail "Space, Esc: the output does not end with the getch line, then the restore"
grep -q $'\e\[?25[lh]' "$work/keys.out" && fail "Space, Esc: the stream hides or shows the cursor"
[[ ! -s "$work/keys.err" ]] || fail "Space, Esc: standard error: '$(cat "$work/keys.err")'"

# The command line. --version and --help answer on standard output without
# a single escape sequence; anything else is one line on standard error that
# names the fault, and one that says where to read more.
[[ "$("$bin" --version)" == "rtrl-adder ${RTRL_VERSION:?the version of the build}" ]] || fail "--version: '$("$bin" --version)'"
"$bin" --help >"$work/help" 2>"$work/help.err"
status=$?
[[ $status -eq 0 ]] || fail "--help: status $status"
grep -q '^Usage: rtrl-adder \[OPTION\]' "$work/help" || fail "--help: no usage line"
grep -q $'\033' "$work/help" && fail "--help: escape sequences in the help"
[[ ! -s "$work/help.err" ]] || fail "--help: standard error not empty"
# A help that cannot be written is a failure, said on standard error.
"$bin" --help >/dev/full 2>"$work/full.err"
status=$?
[[ $status -eq 1 ]] || fail "--help > /dev/full: status $status, want 1"
[[ "$(cat "$work/full.err")" == "rtrl-adder: cannot write to standard output: No space left on device" ]] ||
  fail "--help > /dev/full: '$(cat "$work/full.err")'"
"$bin" x </dev/null >"$work/bad" 2>"$work/bad.err"
status=$?
[[ $status -eq 2 ]] || fail "bad argument: status $status, want 2"
[[ ! -s "$work/bad" ]] || fail "bad argument: standard output not empty"
[[ "$(cat "$work/bad.err")" == "rtrl-adder: unexpected argument 'x'
Try 'rtrl-adder --help' for more information." ]] ||
  fail "bad argument: '$(cat "$work/bad.err")'"

finish "pipes test"
