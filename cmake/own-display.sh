#!/usr/bin/env bash
# Runs a command on an X display of its own (Xvfb on a free number). For tests that drive
# windows with the real mouse and keyboard: on a display shared with other tests, their
# windows and pointer moves would take the input.
set -u
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 display_number <"$fifo"
rm -f "$fifo"
if [ -z "${display_number:-}" ]; then
    echo "Xvfb did not start"
    kill "$xvfb_pid" 2>/dev/null
    exit 1
fi
export DISPLAY=:$display_number
"$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit $status
