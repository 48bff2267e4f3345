#!/usr/bin/env bash
# How long an Esc takes to end the program after a burst of keys: runs it in
# tmux (100 x 50, private socket), pastes the burst in one piece, types Esc
# 0.2 s later and times from the Esc to the program's end. For a burst of
# Spaces it also counts the "getch" lines the program wrote, one for each
# Space it took (the keyboard drops what finds its port full).
#   bench/key_burst.sh <rtrl-adder> <character> <count>
set -eu
prog=$(readlink -f "$1")
char=$2
count=$3
work=$(mktemp -d)
tmx() { tmux -S "$work/sock" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
export LANG=C.UTF-8
tmx new-session -d -s m -x 100 -y 50 "$prog; echo \$? >$work/status; sleep 60"
sleep 1  # the program starts and settles
tmx pipe-pane -t m "cat >$work/stream"
head -c "$count" /dev/zero | tr '\0' "$char" >"$work/burst"
tmx load-buffer "$work/burst"
tmx paste-buffer -t m
sleep 0.2
start=$(date +%s%N)
tmx send-keys -t m Escape
for ((i = 0; i < 2000; i++)); do [[ -s "$work/status" ]] && break; sleep 0.005; done
end=$(date +%s%N)
echo "$count x '$char', then Esc: status $(cat "$work/status" 2>/dev/null || echo none)," \
  "ended $(((end - start) / 1000000)) ms after the Esc"
if [[ $char == ' ' ]]; then
  sleep 0.2  # what the pane still has for the pipe
  echo "Spaces taken: $(grep -ao getch "$work/stream" | wc -l) of $count"
fi
