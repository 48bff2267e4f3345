#!/usr/bin/env bash
# Examples (frames) per second that reach a real terminal: runs a program in
# tmux (100 x 50, private socket) for some seconds, copies everything the
# pane receives to a file with pipe-pane, and counts the key lines.
#   bench/terminal_rate.sh <program> [seconds]
set -eu
prog=$(readlink -f "$1")
secs=${2:-10}
work=$(mktemp -d)
tmx() { tmux -S "$work/sock" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
export LANG=C.UTF-8
tmx new-session -d -s m -x 100 -y 50 "sleep 1; exec $prog"
tmx pipe-pane -t m -o "cat > $work/out"
sleep 1.5  # the program starts and settles
start=$(grep -ac 'keycmd' "$work/out" || true)
sleep "$secs"
end=$(grep -ac 'keycmd' "$work/out" || true)
tmx send-keys -t m Escape
frames=$((end - start))
echo "$(basename "$prog"): $frames frames in $secs s, $((frames / secs)) per second"
