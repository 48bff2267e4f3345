#!/usr/bin/env bash
# rtrl-train, the real binary: exit statuses and messages of bad options and
# unwritable files (a rule with a ring of 3 among them), --version, a short
# run's rows and files, a rule past 128 hidden units, a sweep and its
# summary; standard output closed, /dev/full and a pipe that closes; every
# signal whose default action ends the process (status 128 + n, the notice,
# no file left), a signal the parent ignores, SIGINT at 128 hidden units,
# SIGTERM after a save and the run resumed from what it kept, a sweep ended
# by TERM, INT and HUP after some seeds finished keeping them, exhausted
# memory; and in a real terminal (tmux on a private socket) the
# progress line on standard error, fitted to a narrow window and to a
# resize, its absence with --quiet, and Ctrl-C ending the run with status
# 130 and no file left.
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
  if [[ $want -eq 2 ]]; then
    # A usage error: the line that names the fault, then where to read more.
    [[ $(wc -l <"$work/err") -eq 2 ]] || fail "rtrl-train $*: not two lines on stderr"
    [[ $(sed -n 2p "$work/err") == "Try 'rtrl-train --help' for more information." ]] ||
      fail "rtrl-train $*: second line '$(sed -n 2p "$work/err")'"
  else
    [[ $(wc -l <"$work/err") -le 1 ]] || fail "rtrl-train $*: more than one line on stderr"
  fi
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
expect 2 "bad value 'sgd' for --method (one of rtrl, bptt, snap1, uoro)" -- --method sgd
expect 2 "--ring 3 is the rtrl rule's alone; --method uoro takes a ring of 2" -- --method uoro --ring 3
expect 2 "bad value '512' for --hidden" -- --hidden 512
expect 2 "bad value '0' for --rate" -- --rate 0
expect 2 "bad value 'sum' for --task (one of add, carry and delay)" -- --task sum
expect 2 "bad value '0' for --truncation (a whole number from 1 to 1024)" -- --truncation 0
expect 2 "bad value '1025' for --truncation" -- --method bptt --truncation 1025
expect 2 "--truncation 3 is the bptt rule's alone; --method uoro takes a truncation of 1" \
  -- --method uoro --truncation 3
expect 2 "--ring 3 is the rtrl rule's alone; --method bptt takes a ring of 2" \
  -- --method bptt --ring 3 --truncation 3
expect 2 "option '--se' is ambiguous (--seed, --seeds)" -- --se 1
expect 2 "unexpected argument '--quiet'" -- --examples 30 -- --quiet
# Unambiguous prefixes are the options they begin.
"$bin" --exam 30 --rep 10 --qui --seed 4 >"$work/out" 2>"$work/err" ||
  fail "rtrl-train --exam 30 --rep 10 --qui: status $?"
grep -q '^# seed 4, 30 examples, 16 hidden units, rtrl at rate 1, a row every 10 examples' "$work/out" ||
  fail "rtrl-train --exam 30 --rep 10: '$(head -1 "$work/out")'"
files="$work/files"  # what the runs write, and nothing else
mkdir "$files"
expect 1 "cannot write '$files/no/dir/a.csv'" -- --examples 30 --csv "$files/no/dir/a.csv"
expect 1 "cannot write '$files'" -- --examples 30 --svg "$files"
[[ -z $(ls -A "$work/files") ]] || fail "files left after failed runs: $(ls -A "$files")"

[[ $("$bin" --version) == "rtrl-train ${RTRL_VERSION:?the version of the build}" ]] || fail "--version: '$("$bin" --version)'"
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

# A rule without the full sensitivities past rtrl's 128 hidden units; the
# CSV rows say how they were made.
"$bin" --method uoro --rate 0.5 --hidden 512 --examples 6 --report 3 --seed 2 --csv - \
  >"$work/uoro.csv" 2>"$work/uoro.err" || fail "uoro at 512 hidden units: status $?"
[[ $(tail -n +2 "$work/uoro.csv" | cut -d, -f7- | sort -u) == "uoro,0.5,2,512,3,6,add,1" ]] ||
  fail "uoro at 512 hidden units: CSV '$(cat "$work/uoro.csv")'"
grep -q '^# seed 2, 6 examples, 512 hidden units, uoro at rate 0.5, a row every 3' \
  "$work/uoro.err" || fail "uoro at 512 hidden units: '$(head -1 "$work/uoro.err")'"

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
# An output that is an input, by any name: status 2, the input as it was.
cp "$files/s.csv" "$work/s.kept"
ln "$files/s.csv" "$files/hard.csv"
expect 2 "--svg '$files/s.csv' would overwrite the input '$files/s.csv'" -- \
  --summarize "$files/s.csv" --svg "$files/s.csv"
expect 2 "--svg '$files/hard.csv' would overwrite the input '$files/s.csv'" -- \
  --summarize "$files/s.csv" --svg "$files/hard.csv"
"$bin" --summarize "$files/s.csv" >>"$files/s.csv" 2>"$work/err"
[[ $? -eq 2 ]] || fail "--summarize >> its input: status not 2"
cmp -s "$files/s.csv" "$work/s.kept" || fail "an input of --summarize was changed"
rm "$files/hard.csv"
expect 2 "'-' is named twice" -- --summarize - -
# Figures no run writes: the file and the line, status 1.
sed '2s/^\([^,]*,[^,]*\),[^,]*,/\1,inf,/' "$files/s.csv" >"$work/inf.csv"
expect 1 "^rtrl-train: $work/inf.csv:2: the mean window 'inf' is not a decimal number" -- \
  --summarize "$work/inf.csv"
: >"$work/empty.csv"
expect 1 "^rtrl-train: $work/empty.csv: an empty file" -- --summarize "$work/empty.csv"
rm "$files/s.csv"
# A loop of links where a file should be written: status 1, the links stay.
ln -s loop2 "$work/loop1"
ln -s loop1 "$work/loop2"
expect 1 "cannot write '$work/loop1': Too many levels of symbolic links" -- \
  --examples 30 --csv "$work/loop1"
[[ -L "$work/loop1" && -L "$work/loop2" ]] || fail "a loop of links was replaced"

# Standard output closed, or a device that takes nothing: the file is not
# handed descriptor 1, and a failed write ends with 1 and leaves no file.
outs="$work/outs"
mkdir "$outs"
"$bin" --examples 200 --report 50 --hidden 4 --seed 9 --csv "$outs/c.csv" >&- 2>"$work/err"
[[ $? -eq 0 ]] || fail "stdout closed: status not 0: $(cat "$work/err")"
[[ $(head -1 "$outs/c.csv") == seed,examples,* ]] || fail "stdout closed: the CSV begins '$(head -1 "$outs/c.csv")'"
[[ $(wc -l <"$outs/c.csv") -eq 5 ]] || fail "stdout closed: the CSV has not 4 rows"
rm -f "$outs/c.csv"
"$bin" --examples 200 --report 50 --hidden 4 --seed 9 --csv "$outs/c.csv" --svg "$outs/c.svg" \
  >/dev/full 2>"$work/err"
[[ $? -eq 1 ]] || fail "> /dev/full: status not 1"
[[ "$(cat "$work/err")" == "rtrl-train: cannot write to standard output: No space left on device" ]] ||
  fail "> /dev/full: stderr '$(cat "$work/err")'"
"$bin" --version >/dev/full 2>"$work/err"
[[ $? -eq 1 && $(wc -l <"$work/err") -eq 1 ]] || fail "--version > /dev/full: not 1 with one line"
"$bin" --examples 100000000 --report 1000 --hidden 4 --csv "$outs/c.csv" 2>"$work/err" | head -1 >/dev/null
[[ ${PIPESTATUS[0]} -eq 141 ]] || fail "| head -1: status ${PIPESTATUS[0]}, want 141"
[[ ! -s "$work/err" ]] || fail "| head -1: not quiet: $(cat "$work/err")"
[[ -z $(ls -A "$outs") ]] || fail "files left after failed writes: $(ls -A "$outs")"

# Every signal whose default action ends the process, from outside: the
# status as the shell shows it (128 + n), the notice, and no file left. (Job
# control, so that the shell leaves SIGINT and SIGQUIT to the program.)
set -m
ulimit -c 0
running() {  # running <dir>: both temporary files are there
  [[ $(ls -A "$1" | grep -c '\.rtrl-train-unfinished-') -eq 2 ]]
}
for sig in HUP INT QUIT USR1 USR2 PIPE ALRM TERM XCPU XFSZ VTALRM PROF; do
  d="$work/sig-$sig"
  mkdir "$d"
  "$bin" --examples 100000000 --report 1000 --hidden 4 --csv "$d/a.csv" --svg "$d/a.svg" \
    >"$work/sig.out" 2>"$work/sig.err" &
  pid=$!
  wait_until 5 running "$d" || fail "$sig: no temporary files before the signal: $(ls -A "$d")"
  kill -s "$sig" "$pid"
  wait "$pid" 2>/dev/null
  got=$?
  want=$((128 + $(kill -l "$sig")))
  [[ $got -eq $want ]] || fail "$sig: status $got, want $want"
  [[ -z $(ls -A "$d") ]] || fail "$sig: files left: $(ls -A "$d")"
  case $sig in
    PIPE) notice='' ;;
    INT) notice='^rtrl-train: interrupted after [0-9]+ examples; no file written$' ;;
    *) notice="^rtrl-train: ended by SIG$sig after [0-9]+ examples; no file written\$" ;;
  esac
  if [[ -z $notice ]]; then
    [[ ! -s "$work/sig.err" ]] || fail "$sig: not quiet: $(cat "$work/sig.err")"
  else
    [[ $(wc -l <"$work/sig.err") -eq 1 && $(cat "$work/sig.err") =~ $notice ]] ||
      fail "$sig: notice '$(cat "$work/sig.err")'"
  fi
done

# A signal that the parent ignores stays ignored (nohup does so for SIGHUP).
d="$work/ignored"
mkdir "$d"
(trap '' HUP; exec "$bin" --examples 100000000 --hidden 4 --csv "$d/a.csv" >/dev/null 2>&1) &
pid=$!
wait_until 5 test -n "$(ls -A "$d")"
kill -HUP "$pid"
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "an ignored SIGHUP ended the run"
kill -TERM "$pid"
wait "$pid" 2>/dev/null
[[ $? -eq 143 ]] || fail "SIGTERM after an ignored SIGHUP: status not 143"
[[ -z $(ls -A "$d") ]] || fail "files left after SIGTERM: $(ls -A "$d")"

# SIGINT is answered at once even at 128 hidden units, where one example
# takes a tenth of a second or more.
d="$work/large"
mkdir "$d"
"$bin" --examples 1000 --report 1 --hidden 128 --csv "$d/a.csv" >"$work/large.out" 2>/dev/null &
pid=$!
wait_line '^ *1 ' "$work/large.out" 60 || fail "--hidden 128: no first row"
start=$(date +%s%N)
kill -INT "$pid"
wait "$pid" 2>/dev/null
got=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
[[ $got -eq 130 ]] || fail "--hidden 128, SIGINT: status $got"
((elapsed < 500)) || fail "--hidden 128, SIGINT: answered after $elapsed ms"
[[ -z $(ls -A "$d") ]] || fail "--hidden 128: files left: $(ls -A "$d")"

# SIGTERM after a save of --save-every: the checkpoint and the CSV rows of
# that save are kept, the notice says so, and the run resumed from them
# gives the rows of the run in one go.
d="$work/saved"
mkdir "$d"
"$bin" --seed 3 --examples 2000000 --report 1000 --hidden 2 --save "$d/run.ckpt" \
  --save-every 10000 --csv "$d/a.csv" >/dev/null 2>"$work/saved.err" &
pid=$!
wait_until 10 test -e "$d/a.csv" || fail "--save-every: no CSV file under its name"
kill -TERM "$pid"
wait "$pid" 2>/dev/null
got=$?
[[ $got -eq 143 ]] || fail "--save-every, SIGTERM: status $got"
[[ $(cat "$work/saved.err") =~ ^rtrl-train:\ ended\ by\ SIGTERM\ after\ [0-9]+\ examples\;\ the\ files\ of\ the\ last\ save\ are\ kept$ ]] ||
  fail "--save-every, SIGTERM: notice '$(cat "$work/saved.err")'"
[[ $(ls -A "$d" | sort | tr '\n' ' ') == "a.csv run.ckpt " ]] || fail "--save-every: files $(ls -A "$d")"
"$bin" --resume "$d/run.ckpt" --examples 60000 --quiet --csv "$d/b.csv" >/dev/null ||
  fail "--resume after SIGTERM: status $?"
"$bin" --seed 3 --examples 60000 --report 1000 --hidden 2 --quiet --csv "$d/one.csv" >/dev/null
[[ $(cat "$d/a.csv" "$d/b.csv" | grep -v '^seed' | cut -d, -f1-5) == \
   $(grep -v '^seed' "$d/one.csv" | cut -d, -f1-5) ]] || fail "the rows saved and resumed are not those of one go"
expect 1 "checkpoint '$d/a.csv' is not a checkpoint of rtrl-train" -- --resume "$d/a.csv"

# bptt through 3 examples on the carry task: the setting's last two CSV
# columns, the line that names it, and a checkpoint in the middle (with
# bptt's window and the carry) resumed to the rows and grid of one go (the
# speed and the planned examples of the first part's rows aside).
w3="$work/window"
mkdir "$w3"
k3=(--method bptt --truncation 3 --task carry --seed 7 --hidden 5 --report 200 --quiet)
"$bin" "${k3[@]}" --examples 1000 --csv "$w3/one.csv" >"$w3/one.out" ||
  fail "--truncation 3: status $?"
head -1 "$w3/one.out" | grep -q '^# seed 7, 1000 examples, 5 hidden units, bptt at rate 1, task carry, truncation 3, a row every 200 examples$' ||
  fail "--truncation 3: line '$(head -1 "$w3/one.out")'"
[[ $(head -1 "$w3/one.csv" | cut -d, -f13-) == "task,truncation" ]] ||
  fail "--truncation 3: header '$(head -1 "$w3/one.csv")'"
[[ $(tail -n +2 "$w3/one.csv" | cut -d, -f7- | sort -u) == "bptt,1,2,5,200,1000,carry,3" ]] ||
  fail "--truncation 3: CSV setting '$(tail -n +2 "$w3/one.csv" | cut -d, -f7- | sort -u)'"
"$bin" "${k3[@]}" --examples 600 --csv "$w3/part.csv" --save "$w3/part.ckpt" >/dev/null ||
  fail "--truncation 3, first part: status $?"
"$bin" --resume "$w3/part.ckpt" --examples 1000 --quiet --csv "$w3/part.csv" >"$w3/rest.out" ||
  fail "--truncation 3, resumed: status $?"
[[ $(cut -d, -f1-5,7-11,13- "$w3/part.csv") == "$(cut -d, -f1-5,7-11,13- "$w3/one.csv")" ]] ||
  fail "--truncation 3: the resumed file is not that of one go"
[[ $(sed -n '/^# done/,$p' "$w3/rest.out" | tail -n +2) == "$(sed -n '/^# done/,$p' "$w3/one.out" | tail -n +2)" ]] ||
  fail "--truncation 3: the resumed grids are not those of one go"

# A sweep ended by TERM, INT or HUP after some seeds finished keeps their
# rows in the CSV file, in seed order and each whole (those of the sweep in
# one go), and the notice names the seeds in the file and those not.
"$bin" --seeds 1-16 --jobs 1 --hidden 4 --examples 10000 --report 250 --quiet --csv "$work/whole.csv" >/dev/null
for sig in TERM INT HUP; do
  kd="$work/kept-$sig"
  mkdir "$kd"
  "$bin" --seeds 1-16 --jobs 1 --hidden 4 --examples 10000 --report 250 --quiet --csv "$kd/a.csv" \
    >/dev/null 2>"$work/kept.err" &
  pid=$!
  two_seeds() { [[ $(cat "$kd"/a.csv.rtrl-train-unfinished-* 2>/dev/null | wc -l) -ge 81 ]]; }
  wait_until 60 two_seeds || fail "$sig: no two seeds in the CSV file"
  kill -s "$sig" "$pid"
  wait "$pid" 2>/dev/null
  got=$?
  [[ $got -eq $((128 + $(kill -l "$sig"))) ]] || fail "$sig after seeds finished: status $got"
  [[ $(ls -A "$kd") == a.csv ]] || fail "$sig after seeds finished: files $(ls -A "$kd")"
  kept=$(($(grep -vc '^seed' "$kd/a.csv") / 40))
  ((kept >= 2 && kept < 16)) || fail "$sig: $kept seeds kept"
  [[ $(grep -vc '^seed' "$kd/a.csv") -eq $((kept * 40)) ]] || fail "$sig: a seed kept in part"
  [[ $(grep -v '^seed' "$kd/a.csv" | cut -d, -f1-5) == \
     $(grep -v '^seed' "$work/whole.csv" | head -$((kept * 40)) | cut -d, -f1-5) ]] ||
    fail "$sig: the rows kept are not those of the sweep in one go"
  case $sig in INT) how='interrupted' ;; *) how="ended by SIG$sig" ;; esac
  want="rtrl-train: $how after [0-9]+ examples; '$kd/a.csv' holds the rows of seeds 1-$kept, each whole; seeds $((kept + 1))-16 are not in it"
  [[ $(wc -l <"$work/kept.err") -eq 1 && $(cat "$work/kept.err") =~ ^$want$ ]] ||
    fail "$sig after seeds finished: notice '$(cat "$work/kept.err")'"
done
"$bin" --evaluate "$d/run.ckpt" >"$work/out" 2>"$work/err" || fail "--evaluate: status $?"
[[ ! -s "$work/err" ]] || fail "--evaluate: stderr $(cat "$work/err")"
grep -q '^# accuracy [01]\.[0-9]*: [0-9]* of 256 pairs right$' "$work/out" || fail "--evaluate: $(head -3 "$work/out")"
set +m

# Exhausted memory: the notice, status 255, no file. (A build with
# AddressSanitizer does not start under a limit of virtual memory at all.)
d="$work/memory"
mkdir "$d"
if (ulimit -v 40000; "$bin" --version >/dev/null 2>&1); then
  (ulimit -v 40000; exec "$bin" --examples 10 --hidden 128 --csv "$d/a.csv" --svg "$d/a.svg") \
    >/dev/null 2>"$work/err"
  got=$?
  [[ $got -eq 255 ]] || fail "exhausted memory: status $got, want 255"
  [[ "$(cat "$work/err")" == "Virtual memory exceeded in \`new'" ]] ||
    fail "exhausted memory: stderr '$(cat "$work/err")'"
  [[ -z $(ls -A "$d") ]] || fail "exhausted memory: files left: $(ls -A "$d")"
fi

# In a terminal: the progress line, then Ctrl-C.
# (The trap keeps the shell going when the program dies of SIGINT, so that
# it writes the status; the program itself starts with the default action.)
cat >"$work/run.sh" <<RUN
trap true INT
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
trap true INT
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

# A narrow window: the progress line fits it, on one row, and follows a
# resize to a narrower one.
cat >"$work/narrow.sh" <<RUN
trap true INT
"$bin" --examples 100000000 --report 100000000 --hidden 4 >/dev/null
echo \$? >"$work/status4"
exec sleep 600
RUN
tmx new-session -d -s main -x 50 -y 10 "bash $work/narrow.sh"
# fits <columns>: one row of the screen holds the line, and it ends before
# the last column.
fits() {
  local rows
  rows=$(screen | grep -c .)
  [[ $rows -eq 1 ]] && (($(screen | grep . | wc -L) < $1)) && screen | grep -q ' left'
}
wait_until 5 fits 50 || { fail "progress line in 50 columns:"; screen; }
tmx resize-window -t main -x 30
# In 30 columns the counts no longer fit: the share and the time left.
short_line() { fits 30 && screen | grep -q '^ *[0-9]*%  [0-9:]* left$'; }
wait_until 5 short_line || { fail "progress line after a resize to 30 columns:"; screen; }
tmx send-keys -t main C-c
wait_file "$work/status4" 5
[[ $(cat "$work/status4" 2>/dev/null) == 130 ]] || fail "narrow Ctrl-C: status not 130"
tmx kill-server
fresh_server

tmx new-session -d -s main -x 100 -y 10 "bash $work/run.sh --quiet 2"
sleep 1.5
screen | grep -q ' left ' && fail "--quiet still draws the progress line"
tmx send-keys -t main C-c
wait_file "$work/status2" 5
[[ $(cat "$work/status2" 2>/dev/null) == 130 ]] || fail "--quiet Ctrl-C: status not 130"

finish "rtrl-train test"
