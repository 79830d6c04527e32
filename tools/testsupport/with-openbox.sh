#!/bin/sh
# Runs a command on the current X display under a window manager (openbox), as a user's desktop
# has one: it decides which window gets the keyboard and draws the title bars.
set -u
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null' EXIT
# Once the root window names it, openbox takes every window mapped after (up to a minute: a busy
# machine starts it slowly; the limit only catches one that never comes). The display is the run's
# own (with-xvfb.sh).
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    i=$((i + 1))
    if [ "$i" -gt 600 ] || ! kill -0 "$wm" 2>/dev/null; then
        echo "with-openbox: the window manager did not start" >&2
        exit 1
    fi
    sleep 0.1
done
"$@"
