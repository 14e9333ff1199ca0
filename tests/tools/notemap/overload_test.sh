#!/usr/bin/env bash
# overload_test.sh BURST_PROBE NOTEMAP -- run under tests/support/jack/with_jack.sh.
# `notemap relay` overloaded: each controller change on channel 1 goes to 16 channels of
# slot 1 (the map sends channel 1's notes there), so a burst of 200 in one period is 3,200
# messages for one output port, more than its buffer holds. What does not fit is dropped
# and counted as trouble; nothing arrives twice; every note that sounded is ended. The
# figures are printed for the record.
set -u
probe=$1
notemap=$2
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

e2e_begin TERM

# Channel 1: notes 0-15 on channels 1-16 of slot 1, notes 16-127 on channel 1, at once.
map="$tmp/fan.map"
{
    for col in 1 2 3 4 5 6 7; do
        printf '[Col %d, Chan0]\r\n' "$col"
        for n in $(seq 0 127); do
            case $col in
                1) v=$n ;;
                2) v=$((n < 16 ? n + 1 : 1)) ;;
                3) v=1 ;;
                4) v=100 ;;
                5) v=0 ;;
                *) v=-1 ;;
            esac
            printf '%d=%d\r\n' "$n" "$v"
        done
    done
} >"$map"

"$probe" --to "NoteRelay:in" --from "NoteRelay:out 1" --bursts 20 --controllers 200 --notes 40 \
    >"$tmp/probe.out" 2>"$tmp/probe.err" &
probe_pid=$!
pids+=("$probe_pid")
wait_ready "$tmp/probe.err"
"$notemap" relay "$map" --in burst_probe-send:out --out -1 >"$tmp/relay.out" 2>"$tmp/relay.err" &
relay_pid=$!
wait_text "$tmp/relay.out" '^relaying'
wait "$probe_pid"
check "the probe ran" 0 $?
kill -TERM "$relay_pid"
wait "$relay_pid"
relay_pid=""
echo "overload: $(cat "$tmp/probe.out"); relay: $(grep '^trouble' "$tmp/relay.out")"

field() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" "$tmp/probe.out"; }
sent=$(field sent_controllers)
got=$(field controllers)
lost=$((16 * sent - got))
refused=$(sed -n 's/.*\b\([0-9][0-9]*\) sends\? refused by a device.*/\1/p' "$tmp/relay.out")
check "nothing arrives twice" 0 "$(field duplicates)"
check "every note that sounded got its note-off" 0 "$(field unbalanced)"
check "the burst overloaded the output (else this test shows nothing)" yes \
    "$([ "$lost" -gt 0 ] && echo yes)"
check "every controller change lost was counted as refused" yes \
    "$([ -n "$refused" ] && [ "$refused" -ge "$lost" ] && echo yes)"

finish "overload"
