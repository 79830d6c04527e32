#!/bin/sh
# Runs a command on an X server of its own: with-xvfb.sh WIDTHxHEIGHTxDEPTH [-r] command...
# (-r: the server repeats no key). Xvfb chooses a free display number itself and writes it once it
# takes connections (-displayfd), so runs started at the same moment never share a server; a
# wrapper that picks the number first can hand two runs the same one, and the second run's
# programs then knock at the first one's server.
set -u
screen=$1
shift
repeat=""
if [ "${1:-}" = "-r" ]; then
    repeat="-r"
    shift
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 1
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp $repeat 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
# The number comes when the server is ready; a server that could not start closes the pipe.
number=""
read -r number <"$dir/display"
if [ -z "$number" ]; then
    echo "with-xvfb: the X server did not start: $(cat "$dir/log")" >&2
    exit 1
fi
DISPLAY=":$number"
export DISPLAY
"$@"
