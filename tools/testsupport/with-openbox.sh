#!/bin/sh
# Runs a command on the current X display under a window manager (openbox), as a user's desktop
# has one: it decides which window gets the keyboard and draws the title bars.
set -u
log=$(mktemp "${TMPDIR:-/tmp}/with-openbox.XXXXXX") || exit 1
wm=""
trap '[ -n "$wm" ] && kill "$wm" 2>/dev/null; [ -n "$wm" ] && wait "$wm" 2>/dev/null; rm -f "$log"' EXIT
# Once the root window names it, openbox takes every window mapped after (up to a minute: a busy
# machine starts it slowly; the limit only catches one that never comes). The display is the run's
# own (with-xvfb.sh). An openbox that ends before it is ready (seen once among many runs at once)
# is started again, twice at most; its messages are shown if it never comes.
tries=0
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if [ -z "$wm" ] || ! kill -0 "$wm" 2>/dev/null; then
        if [ -n "$wm" ]; then
            wait "$wm" 2>/dev/null
            echo "with-openbox: the window manager ended at its start (exit $?): $(cat "$log")" >&2
        fi
        tries=$((tries + 1))
        if [ "$tries" -gt 3 ]; then
            echo "with-openbox: the window manager did not start" >&2
            exit 1
        fi
        openbox --sm-disable >"$log" 2>&1 &
        wm=$!
    fi
    i=$((i + 1))
    if [ "$i" -gt 600 ]; then
        echo "with-openbox: the window manager did not start: $(cat "$log")" >&2
        exit 1
    fi
    sleep 0.1
done
"$@"
