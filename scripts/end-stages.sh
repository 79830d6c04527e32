# shellcheck shell=bash
# Sourced by test-all.sh and sweep.sh: ends the stages the script runs, each a command started in
# the background under `setsid`, so in a session of its own that the started process leads.
#
# A test may start a program in a process group of its own (a program with what it starts, a job
# of a terminal): it is still in the stage's session, and the stop reaches it, so the stop signals
# every process group of the session, not only the leader's. A stop can also come before the
# started process has made its session (or before the script has noted its pid), so the stop
# takes the script's own children from the system's process table and signals each of them
# first: one that has no session yet ends then, before it runs anything.
#
# A program that leaves the stage's session (setsid) is not the stop's: the installer's root step
# does so on purpose, to finish a change of the system whatever befalls its caller (the tests run
# it on a package root of their own, and it ends by itself). A test that starts one ends it itself.

# The process table as lines "pid ppid pgid sid" (the command's name, in parentheses, may hold
# spaces: the fields are taken after its last parenthesis), without the process that reads it
# (a subshell of the script).
process_table() {
  local f line fields
  for f in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$f" || continue
    [ "${line%% *}" = "$BASHPID" ] && continue
    read -r -a fields <<<"${line##*) }"
    echo "${line%% *} ${fields[1]} ${fields[2]} ${fields[3]}"
  done
}

# SIGTERM to every process group in the sessions led by (or named after) the given pids, again
# until a look finds no group that was not signalled yet: a group that a test makes while the
# stop runs is signalled too. Groups signalled before are in $signalled (" g1 g2 ").
signalled=" "
term_sessions() {
  local more=1 pid ppid pgid sid s
  while [ "$more" = 1 ]; do
    more=0
    while read -r pid ppid pgid sid; do
      for s in "$@"; do
        if [ "$sid" = "$s" ] && [[ "$signalled" != *" $pgid "* ]]; then
          signalled+="$pgid "
          kill -TERM -- -"$pgid" 2>/dev/null
          more=1
        fi
      done
    done < <(process_table)
  done
}

# Ends every stage the script started and still runs, and waits for them (the processes it
# started, not what they left behind in their sessions: that has its signal).
end_stages() {
  local kids=() pid ppid pgid sid k
  while read -r pid ppid pgid sid; do
    [ "$ppid" = "$$" ] && kids+=("$pid")
  done < <(process_table)
  [ ${#kids[@]} -gt 0 ] || return 0
  for k in "${kids[@]}"; do kill -TERM "$k" 2>/dev/null; done
  signalled=" "
  term_sessions "${kids[@]}"
  for k in "${kids[@]}"; do wait "$k" 2>/dev/null; done
  # What the stages' leaders left behind may have made new groups meanwhile.
  term_sessions "${kids[@]}"
}
