#!/usr/bin/env bash
# rtrl-train, the real binary: exit statuses and messages of bad options and
# unwritable files, --version, a short run's rows and files, and in a real
# terminal (tmux on a private socket) the progress line on standard error,
# its absence with --quiet, and Ctrl-C ending the run with status 130 and no
# file left.
set -u
adder=$(readlink -f "${1:?usage: train.sh path/to/rtrl-adder}")
bin="$(dirname "$adder")/rtrl-train"
[[ -x "$bin" ]] || { echo "FAIL: no rtrl-train next to $adder"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

# expect <status> <stderr pattern> -- args...
expect() {
  local want=$1 pattern=$2
  shift 3
  "$bin" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [[ $got -eq $want ]] || fail "rtrl-train $*: status $got, want $want"
  [[ $(wc -l <"$work/err") -le 1 ]] || fail "rtrl-train $*: more than one line on stderr"
  grep -q -- "$pattern" "$work/err" || fail "rtrl-train $*: stderr '$(cat "$work/err")' lacks '$pattern'"
}
expect 2 "unknown option '--nope'" -- --nope
expect 2 "bad value 'x' for --examples" -- --examples x
expect 2 "bad value '0' for --report" -- --report=0
expect 2 "option '--seed' needs a value" -- --seed
expect 2 "bad value '5-3' for --seeds" -- --seeds 5-3
expect 2 "bad value '1,,2' for --seeds" -- --seeds 1,,2
expect 2 "bad value '9' for --ring" -- --ring 9
expect 2 "--summarize needs one or more CSV files" -- --summarize
files="$work/files"  # what the runs write, and nothing else
mkdir "$files"
expect 1 "cannot write '$files/no/dir/a.csv'" -- --examples 30 --csv "$files/no/dir/a.csv"
expect 1 "cannot write '$files'" -- --examples 30 --svg "$files"
[[ -z $(ls -A "$work/files") ]] || fail "files left after failed runs: $(ls -A "$files")"

[[ $("$bin" --version) == "rtrl-train 1.0.0" ]] || fail "--version: '$("$bin" --version)'"
"$bin" --help | grep -q 'fourth power' || fail "--help does not give the cost of --hidden"

# A short run, not on a terminal: rows, summary, files, no progress line.
"$bin" --examples 200 --report 50 --hidden 4 --seed 9 --csv "$files/r.csv" --svg "$files/r.svg" \
  >"$work/out" 2>"$work/err"
[[ $? -eq 0 ]] || fail "short run: status not 0"
[[ ! -s "$work/err" ]] || fail "short run: stderr not empty: $(cat "$work/err")"
head -1 "$work/out" | grep -q '^# seed 9, 200 examples, 4 hidden units' || fail "no seed line"
[[ $(grep -c '^ *[0-9]' "$work/out") -eq 4 ]] || fail "not 4 rows: $(cat "$work/out")"
grep -q '^# done: seed 9, 200 examples' "$work/out" || fail "no summary line"
tail -1 "$work/out" | grep -q "^# '+' under 0.8" || fail "the grid of sums does not end the output"
[[ $(grep -c '^#' "$work/out") -eq 23 ]] || fail "not 3 '#' lines and a grid of 20: $(cat "$work/out")"
[[ $(wc -l <"$files/r.csv") -eq 5 ]] || fail "CSV is not a header and 4 rows"
[[ $(cut -d, -f1 "$files/r.csv" | tr '\n' ' ') == "seed 9 9 9 9 " ]] || fail "CSV has no seed column"
head -c 4 "$files/r.svg" | grep -q '<svg' || fail "SVG does not start with <svg"
[[ $(ls -A "$files" | sort | tr '\n' ' ') == "r.csv r.svg " ]] || fail "stray files: $(ls -A "$files")"

# The same seed again: the same rows but for the speed column.
rows() { grep '^ *[0-9]' "$1" | awk '{ $NF = ""; print }'; }
"$bin" --examples 200 --report 50 --hidden 4 --seed 9 >"$work/out2" 2>/dev/null
[[ "$(rows "$work/out")" == "$(rows "$work/out2")" ]] || fail "same seed, other rows"
# Without --seed the seed line names the seed used; repeating it repeats the rows.
"$bin" --examples 100 --report 50 --hidden 4 >"$work/out3" 2>/dev/null
seed=$(head -1 "$work/out3" | sed -n 's/^# seed \([0-9]*\),.*/\1/p')
[[ -n "$seed" ]] || fail "no seed printed without --seed"
"$bin" --examples 100 --report 50 --hidden 4 --seed "$seed" >"$work/out4" 2>/dev/null
[[ "$(rows "$work/out3")" == "$(rows "$work/out4")" ]] || fail "the printed seed does not repeat the run"

# A sweep of two seeds: a summary row each; its CSV summarised again, also
# from standard input, gives the same table.
"$bin" --seeds 9,10 --jobs 2 --examples 200 --report 50 --hidden 4 --csv "$files/s.csv" \
  >"$work/sweep" 2>"$work/err" || fail "sweep: status not 0"
[[ ! -s "$work/err" ]] || fail "sweep: stderr not empty: $(cat "$work/err")"
[[ $(grep -c '^ *[0-9]' "$work/sweep") -eq 2 ]] || fail "sweep: not 2 rows: $(cat "$work/sweep")"
[[ $(grep -c '^9,' "$files/s.csv") -eq 4 ]] || fail "sweep CSV: not 4 rows of seed 9"
diff <(grep '^9,' "$files/s.csv" | cut -d, -f1-5) <(grep '^9,' "$files/r.csv" | cut -d, -f1-5) >/dev/null ||
  fail "sweep: the rows of seed 9 differ from its run alone"
"$bin" --summarize - <"$files/s.csv" >"$work/summary" || fail "--summarize -: status not 0"
[[ "$(sed 1d "$work/sweep")" == "$(sed 1d "$work/summary")" ]] || fail "--summarize: another table"
expect 1 "cannot read '$files/none.csv'" -- --summarize "$files/none.csv"
rm "$files/s.csv"

# In a terminal: the progress line, then Ctrl-C.
cat >"$work/run.sh" <<RUN
"$bin" --examples 100000000 --report 1000000 --hidden 4 --csv "$files/t.csv" >"$work/t.out" \$1
echo \$? >"$work/status\$2"
exec sleep 600
RUN
tmx new-session -d -s main -x 100 -y 10 "bash $work/run.sh '' 1"
if wait_for '/s .* left  window ' 10; then
  line=$(screen | grep -- ' left  window ')
  [[ "$line" =~ ^\[[#-]{20}\]\ +[0-9]+%\ [0-9]+/100000000\ \ [0-9]+/s\ \ [0-9:]+\ left\ \ window\ [-0-9.e]+$ ]] ||
    fail "progress line: '$line'"
else
  fail "no progress line in the terminal"; screen
fi
tmx send-keys -t main C-c
wait_file "$work/status1" 5
[[ $(cat "$work/status1" 2>/dev/null) == 130 ]] || fail "Ctrl-C: status '$(cat "$work/status1" 2>/dev/null)', want 130"
screen | grep -q 'interrupted after' || fail "no interruption notice"
screen | grep -q ' left  window ' && fail "progress line not cleared"
[[ $(ls -A "$files" | sort | tr '\n' ' ') == "r.csv r.svg " ]] || fail "files left after Ctrl-C: $(ls -A "$files")"
tmx kill-server
fresh_server

# A sweep in a terminal: the progress line covers all its trainings; Ctrl-C.
cat >"$work/sweep.sh" <<RUN
"$bin" --seeds 1-3 --jobs 2 --examples 100000000 --hidden 4 --csv "$files/t.csv" >"$work/t.out"
echo \$? >"$work/status3"
exec sleep 600
RUN
tmx new-session -d -s main -x 100 -y 10 "bash $work/sweep.sh"
wait_for '/300000000  ' 10 || { fail "no progress line of the whole sweep"; screen; }
tmx send-keys -t main C-c
wait_file "$work/status3" 5
[[ $(cat "$work/status3" 2>/dev/null) == 130 ]] || fail "sweep Ctrl-C: status '$(cat "$work/status3" 2>/dev/null)', want 130"
[[ $(ls -A "$files" | sort | tr '\n' ' ') == "r.csv r.svg " ]] || fail "files left after a sweep's Ctrl-C: $(ls -A "$files")"
tmx kill-server
fresh_server

tmx new-session -d -s main -x 100 -y 10 "bash $work/run.sh --quiet 2"
sleep 1.5
screen | grep -q ' left ' && fail "--quiet still draws the progress line"
tmx send-keys -t main C-c
wait_file "$work/status2" 5
[[ $(cat "$work/status2" 2>/dev/null) == 130 ]] || fail "--quiet Ctrl-C: status not 130"

finish "rtrl-train test"
