# Sourced by the shell end-to-end tests, which run under with_jack.sh.

failures=0

# e2e_begin SIGNAL: a temporary folder $tmp, an empty list $pids of helper processes
# and no $relay_pid; on exit, fd 3 (a keyboard's fifo) is closed, the relay and every
# helper are sent SIGNAL (KILL for probes that block reading their input) and waited
# for, and $tmp is removed.
e2e_begin() {
    e2e_stop_signal=$1
    tmp="$(mktemp -d)"
    pids=()
    relay_pid=""
    trap e2e_cleanup EXIT
}

e2e_cleanup() {
    exec 3>&- 2>/dev/null
    local p
    for p in $relay_pid "${pids[@]}"; do
        kill "-$e2e_stop_signal" "$p" 2>/dev/null && e2e_reap "$p"
    done
    rm -rf "$tmp"
}

# e2e_reap PID: waits up to 10 s for a helper told to stop, then kills it: what the
# test checks is over, and a helper stuck in libjack's clean-up must not keep the run.
e2e_reap() {
    local i
    for ((i = 0; i < 100; ++i)); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then
        echo "note: helper $1 did not end within 10 s of its signal; killed" >&2
        kill -KILL "$1" 2>/dev/null
    fi
    wait "$1" 2>/dev/null
}

# check WHY EXPECTED ACTUAL: counts a failure in $failures and shows both texts.
check() {
    if [ "$2" != "$3" ]; then
        printf 'FAIL: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3" >&2
        failures=$((failures + 1))
    fi
}

# wait_until FILE WHAT COMMAND...: waits (up to 10 s) until COMMAND succeeds; when it
# does not, counts a failure that shows WHAT and FILE.
wait_until() {
    local file=$1 what=$2
    shift 2
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    echo "FAIL: $what in $file:" >&2
    cat "$file" >&2
    failures=$((failures + 1))
    return 1
}

has_lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }

# wait_lines FILE N: waits (up to 10 s) until FILE has at least N lines.
wait_lines() { wait_until "$1" "fewer than $2 lines" has_lines "$1" "$2"; }

# wait_text FILE TEXT: waits (up to 10 s) until FILE holds TEXT.
wait_text() { wait_until "$1" "no '$2'" grep -qs "$2" "$1"; }

# wait_ready FILE: waits (up to 10 s) until a midi_probe wrote "ready" to FILE, its stderr.
wait_ready() { wait_text "$1" ready; }

# start_synth PROBE CLIENT FILE: a midi_probe CLIENT with an input port "in" that appends
# what it receives to FILE (so FILE can be emptied between runs; stderr in FILE.err);
# one of $pids. Waits until it is ready.
start_synth() {
    "$1" --client "$2" --in in --timeout 120 >>"$3" 2>"$3.err" &
    pids+=($!)
    wait_ready "$3.err"
}

# start_keyboard PROBE CLIENT: a midi_probe CLIENT with an output port "out" that plays
# each message line written to fd 3 (its FIFO $tmp/CLIENT.fifo; stderr in
# $tmp/CLIENT.err); one of $pids. Waits until it is ready.
start_keyboard() {
    mkfifo "$tmp/$2.fifo"
    "$1" --client "$2" --out out --send - <"$tmp/$2.fifo" 2>"$tmp/$2.err" &
    pids+=($!)
    exec 3>"$tmp/$2.fifo"
    wait_ready "$tmp/$2.err"
}

# device_number NOTEMAP Inputs|Outputs NAME: the number `notemap devices` lists NAME
# under; nothing when it is not listed.
device_number() {
    "$1" devices 2>/dev/null | awk -v section="$2:" -v name="$3" '
        /^[^ ]/ { current = $0; next }
        current == section && substr($0, 7) == name { print $1 + 0; exit }'
}

# finish NAME: the exit code and last line of a test script.
finish() {
    if [ "$failures" -eq 0 ]; then
        echo "$1: all checks passed"
        return 0
    fi
    echo "$1: $failures check(s) failed" >&2
    return 1
}
