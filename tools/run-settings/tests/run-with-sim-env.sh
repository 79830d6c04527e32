#!/bin/sh
# run-with-sim.sh called with a relative build folder, as `make run` does: the program must get
# absolute XDG folders and store path inside that build folder (a relative one is ignored and
# the program falls back to the user's own state folder).
set -eu
script=$(cd "$(dirname "$0")/.." && pwd -P)/run-with-sim.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/b/bin"
# Stand-ins for the simulator, the settings seeder and the program.
cat >"$work/b/bin/receiver-sim" <<'SIM'
#!/bin/sh
echo "receiver-sim: enigma2 on 127.0.0.1:4711"
echo "receiver-sim: streaming on 127.0.0.1:4712"
exec sleep 30
SIM
cat >"$work/b/bin/run-settings" <<'SEED'
#!/bin/sh
echo "$1 $2" >"$QANVIS_REGISTRY.seeded"
SEED
cat >"$work/b/bin/QanvisNG" <<'PROG'
#!/bin/sh
printf '%s\n' "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$QANVIS_REGISTRY" >"$RUN_ENV_OUT"
PROG
chmod +x "$work/b/bin/"*
cd "$work"
RUN_ENV_OUT="$work/env.out" sh "$script" b
expected_home=$(cd "$work/b/run-home" && pwd -P)
fail=0
check() {
    if [ "$1" != "$2" ]; then
        echo "expected $2, got $1" >&2
        fail=1
    fi
}
check "$(sed -n 1p env.out)" "$expected_home/state"
check "$(sed -n 2p env.out)" "$expected_home/config"
check "$(sed -n 3p env.out)" "$expected_home/registry.sqlite3"
check "$(cat "$expected_home/registry.sqlite3.seeded")" "4711 4712"
[ -d "$expected_home/state" ] && [ -d "$expected_home/config" ] || { echo "folders not made" >&2; fail=1; }
exit "$fail"
