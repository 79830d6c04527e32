#!/bin/sh
# Tries the program without a receiver: starts the receiver simulator (Enigma 2) on 127.0.0.1,
# seeds a settings store of its own under the build folder, and runs the program against it.
# The user's own settings are not touched; the simulator ends with the program.
set -eu
build=$1
mkdir -p "$build/run-home/state" "$build/run-home/config"
# Absolute: the program takes no relative XDG folder (it would fall back to the user's own).
home=$(cd "$build/run-home" && pwd -P)
out="$home/receiver-sim.out"
: >"$out"
"$build/bin/receiver-sim" --family enigma2 --port 0 --live >"$out" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
port=
streaming=
i=0
while [ "$i" -lt 100 ]; do
    port=$(sed -n 's/^receiver-sim: enigma2 on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$out")
    streaming=$(sed -n 's/^receiver-sim: streaming on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$out")
    [ -n "$port" ] && [ -n "$streaming" ] && break
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.1
    i=$((i + 1))
done
if [ -z "$port" ] || [ -z "$streaming" ]; then
    echo "run: the receiver simulator did not start:" >&2
    cat "$out" >&2
    exit 1
fi
export QANVIS_REGISTRY="$home/registry.sqlite3"
export XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config"
"$build/bin/run-settings" "$port" "$streaming"
"$build/bin/QanvisNG"
