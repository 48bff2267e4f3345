#!/usr/bin/env bash
# The CSV file and the checkpoint of --save-every as one pair, whatever ends
# the run, each case run many times to catch the moment between the two
# files of a save. One case:
#   run-kill     a run that saves after every example, killed with -9 at a
#                random moment: the checkpoint's example has its row in the
#                CSV file, which is at most one save ahead of it, and the run
#                resumed with the same --csv gives the CSV file of one go
#   sweep-kill   the same for a sweep of three seeds on three threads; when
#                a seed had not saved yet, the resume is refused in one line
#                and the CSV file stays as it was
#   run-full     a run on a small file system that fills up (a tmpfs of
#                200 KB, mounted here: root only, skipped elsewhere): status
#                1, and the two files as they were at the save before, of
#                one example; resumed elsewhere with the same --csv, one go
#                (3 runs: a full disk is no race)
#   saved_pairs.sh <rtrl-train> <case> [runs]
# (tests/CMakeLists.txt runs each case as a test of its own: a case added
# here goes into its list too.) Status 77: the case cannot run here.
set -u
bin=$(readlink -f "${1:?usage: saved_pairs.sh path/to/rtrl-train case [runs]}")
case=${2:?usage: saved_pairs.sh path/to/rtrl-train case [runs]}
# A full disk ends a run the same way every time: a few runs tell.
[[ $case == run-full ]] && runs=${3:-3} || runs=${3:-20}
mounted=
extra_cleanup() {
  [[ -n "${pid:-}" ]] && kill -KILL "$pid" 2>/dev/null
  [[ -n "$mounted" ]] && umount "$mounted" 2>/dev/null
}
source "$(dirname "${BASH_SOURCE[0]}")/lib/harness.bash"

# The examples that a checkpoint holds ("# checkpoint 'F': seed 3, 41
# examples trained, ...").
examples_of() {
  "$bin" --evaluate "$1" 2>/dev/null | sed -n '1s/.*, \([0-9]*\) examples\? trained.*/\1/p'
}
# A CSV file without its column of speed, the one that differs between
# runs, and its planned examples, which the rows of a first part give as
# that part's.
rows() { cut -d, -f1-5,7-11 "$1"; }
# The examples of the last row of seed in a CSV file (0: none).
last_row() { awk -F, -v s="$2" '$1 == s { e = $2 } END { print e + 0 }' "$1"; }
has_row() { awk -F, -v s="$2" -v e="$3" '$1 == s && $2 == e { f = 1 } END { exit !f }' "$1"; }

# kill_at_random <dir> <options...>: starts the run in dir, waits for the
# first save, kills it with -9 0 to 0.3 s later.
kill_at_random() {
  local dir=$1
  shift
  (cd "$dir" && exec "$bin" --quiet "$@" >/dev/null 2>&1) &
  pid=$!
  wait_until 60 test -e "$dir/s.csv" || fail "$run: no save within 60 s"
  sleep "0.$(printf '%03d' $((RANDOM % 300)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

run_kill() {
  local dir=$1 saved last total
  kill_at_random "$dir" --seed 3 --hidden 24 --report 1 --examples 100000000 \
    --save-every 1 --save s.ckpt --csv s.csv
  saved=$(examples_of "$dir/s.ckpt")
  [[ -n $saved ]] || { fail "$run: the checkpoint cannot be read"; return; }
  last=$(last_row "$dir/s.csv" 3)
  has_row "$dir/s.csv" 3 "$saved" || fail "$run: no row at the checkpoint's $saved examples"
  ((last <= saved + 1)) || fail "$run: the CSV file at $last examples, the checkpoint at $saved"
  total=$((saved + 5))
  (cd "$dir" && "$bin" --quiet --resume s.ckpt --examples $total --csv s.csv >/dev/null) ||
    { fail "$run: the resumed run failed"; return; }
  (cd "$dir" && "$bin" --quiet --seed 3 --hidden 24 --report 1 --examples $total \
    --csv one.csv >/dev/null)
  [[ $(rows "$dir/s.csv") == $(rows "$dir/one.csv") ]] ||
    fail "$run: resumed at $saved (the CSV file at $last), not the CSV file of one go"
}

sweep_kill() {
  local dir=$1 seed saved last got total=0
  kill_at_random "$dir" --seeds 1-3 --jobs 3 --hidden 16 --report 1 --examples 100000000 \
    --save-every 1 --save s.ckpt --csv s.csv
  for seed in 1 2 3; do
    [[ -e "$dir/s-seed$seed.ckpt" ]] || continue
    saved=$(examples_of "$dir/s-seed$seed.ckpt")
    [[ -n $saved ]] || { fail "$run: seed $seed's checkpoint cannot be read"; return; }
    last=$(last_row "$dir/s.csv" $seed)
    has_row "$dir/s.csv" $seed "$saved" ||
      fail "$run: no row of seed $seed at its checkpoint's $saved examples"
    ((last <= saved + 1)) || fail "$run: seed $seed's rows at $last, its checkpoint at $saved"
    ((saved + 5 > total)) && total=$((saved + 5))
  done
  # A seed that had not saved yet (the seeds save in any order) has no file
  # to resume from: the resumed sweep is refused in one line naming the
  # first such file, before anything is trained, the CSV file as it was.
  ((total)) || total=5
  for seed in 1 2 3; do
    [[ -e "$dir/s-seed$seed.ckpt" ]] && continue
    cp "$dir/s.csv" "$dir/killed.csv"
    (cd "$dir" && "$bin" --quiet --seeds 1-3 --resume s.ckpt --examples $total \
      --csv s.csv >/dev/null 2>"$dir/err")
    got=$?
    [[ $got -eq 1 ]] || fail "$run: status $got resuming without seed $seed's file"
    [[ $(cat "$dir/err") == "rtrl-train: cannot read checkpoint 's-seed$seed.ckpt': No such file or directory" ]] ||
      fail "$run: message '$(cat "$dir/err")' without seed $seed's file"
    cmp -s "$dir/s.csv" "$dir/killed.csv" || fail "$run: the CSV file changed though refused"
    return
  done
  (cd "$dir" && "$bin" --quiet --seeds 1-3 --resume s.ckpt --examples $total \
    --csv s.csv >/dev/null) || { fail "$run: the resumed sweep failed"; return; }
  (cd "$dir" && "$bin" --quiet --seeds 1-3 --hidden 16 --report 1 --examples $total \
    --csv one.csv >/dev/null)
  [[ $(rows "$dir/s.csv") == $(rows "$dir/one.csv") ]] ||
    fail "$run: the resumed sweep's CSV file is not that of one go"
}

run_full() {
  local dir=$1 got saved last total
  mkdir "$dir/small"
  if ! mount -t tmpfs -o size=200k tmpfs "$dir/small" 2>/dev/null; then
    echo "SKIP: a tmpfs cannot be mounted here (root only)"
    exit 77
  fi
  mounted="$dir/small"
  (cd "$dir/small" && "$bin" --seed 3 --hidden 8 --report 10 --examples 100000000 \
    --save-every 10 --save s.ckpt --csv s.csv >/dev/null 2>"$dir/err")
  got=$?
  [[ $got -eq 1 ]] || fail "$run: status $got on a full disk"
  [[ $(cat "$dir/err") == "rtrl-train: cannot write '"*"': No space left on device" ]] ||
    fail "$run: message '$(cat "$dir/err")'"
  cp "$dir/small/s.ckpt" "$dir/small/s.csv" "$dir/"
  umount "$dir/small" && mounted=
  saved=$(examples_of "$dir/s.ckpt")
  last=$(last_row "$dir/s.csv" 3)
  [[ -n $saved && $saved == "$last" ]] ||
    fail "$run: the CSV file at $last examples, the checkpoint at $saved"
  total=$((saved + 50))
  (cd "$dir" && "$bin" --quiet --resume s.ckpt --examples $total --csv s.csv >/dev/null) ||
    { fail "$run: the resumed run failed"; return; }
  (cd "$dir" && "$bin" --quiet --seed 3 --hidden 8 --report 10 --examples $total \
    --csv one.csv >/dev/null)
  [[ $(rows "$dir/s.csv") == $(rows "$dir/one.csv") ]] ||
    fail "$run: resumed at $saved, not the CSV file of one go"
}

case $case in
  run-kill | sweep-kill | run-full) ;;
  *) echo "unknown case '$case'"; exit 2 ;;
esac
for ((r = 1; r <= runs; r++)); do
  run="$case, run $r"
  dir="$work/$r"
  mkdir "$dir"
  "${case//-/_}" "$dir"
  ((failures)) && break  # the first run that fails tells enough
done

finish "saved pairs test ($case, $runs runs)"
