#!/usr/bin/env bash
# relay_stop_stress.sh NOTEMAP MIDI_PROBE MAPFILE CYCLES -- run under with_jack.sh.
# Starts and stops `notemap relay` CYCLES times, by SIGINT and SIGTERM in turn at
# varying moments (also during its start-up), while other JACK clients appear and
# vanish and a keyboard plays into it. Every run must end by itself within 60 s of its
# signal with exit code 0 (or by the signal's default action when it came before the
# relay took the signals over), never by a crash or a sanitizer's report. A run that
# crashes leaves a core dump, of which gdb (when there is one) prints the threads'
# stacks; a run still going after 10 s gets its stacks printed (slow, not yet failed),
# and one that hangs gets them again before it is killed.
# Runs have hung (once in some hundreds of cycles) inside libjack's jack_client_close
# of a client that was never activated; the process now keeps its one such client until
# it ends and then waits at most 10 s for its close, else exits with code 1 (see
# rtmidi_system.cpp). The other closes go through the server, so an exit takes as long
# as a starved server makes it: 0.1-0.2 s here on a quiet machine, up to 5 s seen with
# eight busy processes on two cores, once just over 20 s while another stress campaign
# and a whole test run shared the machine. Hence the 60 s: this looks for hangs, not
# for speed (the slowest exit is printed at the end).
set -u
# Absolute paths: the relay runs in a folder of its own, where its core dump goes.
notemap=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
probe=$2
map=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
cycles=$4
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

tmp="$(mktemp -d)"
churn_pid=""
kbd_pid=""
syn_pid=""
relay_pid=""
cleanup() {
    [ -n "$relay_pid" ] && kill -KILL "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
    [ -n "$churn_pid" ] && kill -TERM "$churn_pid" 2>/dev/null && wait "$churn_pid" 2>/dev/null
    [ -n "$kbd_pid" ] && kill -KILL "$kbd_pid" 2>/dev/null && wait "$kbd_pid" 2>/dev/null
    [ -n "$syn_pid" ] && kill -KILL "$syn_pid" 2>/dev/null && wait "$syn_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

# stacks PID_OR_CORE: every thread's stack, when gdb is there.
stacks() {
    command -v gdb >/dev/null || return 0
    local what=(-p "$1")
    [ -f "$1" ] && what=("$notemap" "$1")
    gdb -batch -nx -ex "thread apply all bt" "${what[@]}" 2>&1 | grep -v '^\[New LWP' >&2
}

# A synth that stays (registered before any other client comes and goes, so its
# number stays put) and a keyboard that keeps playing notes into the relay.
"$probe" --client syn --in in --timeout 100000 >/dev/null 2>"$tmp/syn.err" &
syn_pid=$!
notes="90 3C 64;90 3E 64;90 40 64;80 3C 00;80 3E 00;80 40 00"
(for _ in $(seq 100000); do echo "${notes//;/$'\n'}"; echo "wait 5"; done) |
    "$probe" --client kbd --out out --send - >/dev/null 2>"$tmp/kbd.err" &
kbd_pid=$!
wait_ready "$tmp/syn.err"
wait_ready "$tmp/kbd.err"
kbd=$(device_number "$notemap" Inputs kbd-out:out)
syn=$(device_number "$notemap" Outputs syn-in:in)
check "the keyboard and the synth are listed" "ok" "$([ -n "$kbd" ] && [ -n "$syn" ] && echo ok)"

# Other clients coming and going: a probe with an input and an output port, for a
# moment each, one after the other.
(
    trap 'kill -KILL $p 2>/dev/null; exit 0' TERM
    n=0
    while :; do
        n=$((n + 1))
        "$probe" --client "churn$((n % 4))" --in in --out out --timeout 5 >/dev/null 2>&1 &
        p=$!
        sleep "0.0$((RANDOM % 9 + 1))"
        kill -TERM "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
) &
churn_pid=$!

# A crash leaves its core dump in the run's folder.
ulimit -c unlimited 2>/dev/null
mkdir "$tmp/run"
crashes=0
stopped=0 early=0
slowest=0 slowest_cycle=0
start=$SECONDS
for cycle in $(seq "$cycles"); do
    signal=INT
    [ $((cycle % 2)) -eq 0 ] && signal=TERM
    rm -f "$tmp/run/"core*
    # A shell starts its background commands with SIGINT ignored: given back its
    # default here, so a SIGINT during the start-up ends the run as it would at a prompt.
    (cd "$tmp/run" && exec env --default-signal=INT "$notemap" relay "$map" --in "$kbd" \
        --out "-1,$syn,-1,$syn") >"$tmp/out" 2>"$tmp/err" &
    relay_pid=$!
    # Every fourth run is stopped at once (as soon as it is notemap: the shell before
    # it would ignore SIGINT), the others once relaying, after a moment.
    if [ $((cycle % 4)) -eq 1 ]; then
        for _ in $(seq 200); do
            [ "$(cat "/proc/$relay_pid/comm" 2>/dev/null)" = notemap ] && break
            sleep 0.01
        done
    else
        for _ in $(seq 100); do
            grep -q '^relaying' "$tmp/out" 2>/dev/null && break
            kill -0 "$relay_pid" 2>/dev/null || break
            sleep 0.02
        done
        sleep "0.0$((RANDOM % 10))"
    fi
    kill "-$signal" "$relay_pid" 2>/dev/null
    signalled=$(date +%s%N)
    # Up to 60 s to end; where it is still running after 10 s, its stacks show where
    # the time goes.
    for tenth in $(seq 600); do
        kill -0 "$relay_pid" 2>/dev/null || break
        if [ "$tenth" -eq 100 ]; then
            echo "cycle $cycle (SIG$signal): still running 10 s after the signal; its threads:" >&2
            stacks "$relay_pid"
        fi
        sleep 0.1
    done
    if kill -0 "$relay_pid" 2>/dev/null; then
        echo "FAIL: cycle $cycle (SIG$signal): still running 60 s after the signal" >&2
        stacks "$relay_pid"
        kill -KILL "$relay_pid"
        crashes=1
    fi
    wait "$relay_pid"
    code=$?
    relay_pid=""
    took=$((($(date +%s%N) - signalled) / 1000000))
    if [ "$took" -gt "$slowest" ]; then slowest=$took slowest_cycle=$cycle; fi
    case "$code" in
        0) stopped=$((stopped + 1)) ;;
        # The signal's default action: fine only before the relay said "relaying".
        130 | 143) if grep -q '^relaying' "$tmp/out"; then crashes=1; else early=$((early + 1)); fi ;;
        *) crashes=1 ;;
    esac
    grep -q 'Sanitizer' "$tmp/err" && crashes=1
    if [ "$crashes" -gt 0 ]; then
        echo "FAIL: cycle $cycle (SIG$signal): exit code $code" >&2
        cat "$tmp/out" "$tmp/err" >&2
        for core in "$tmp/run/"core*; do [ -f "$core" ] && stacks "$core"; done
        break
    fi
    [ $((cycle % 25)) -eq 0 ] && echo "$cycle cycles, $((SECONDS - start)) s"
done
check "every run ends cleanly" 0 "$crashes"
echo "cycles run: $cycle (stopped by their signal: $stopped; before relaying: $early)"
echo "slowest end after the signal: $slowest ms (cycle $slowest_cycle)"
finish "notemap relay stop stress"
