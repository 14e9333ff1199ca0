#!/usr/bin/env bash
# netjack_e2e_test.sh NOTEMAP MIDI_PROBE -- run under tests/support/jack/with_netjack.sh.
# `notemap relay` on one JACK server (the master) driving and hearing another (the
# remote) through netjack2 over 127.0.0.1, as two computers on stage would:
#  1. a keyboard on the master plays into the relay, whose slot 1 sends to the master's
#     port "$NETJACK_CLIENT:midi_to_slave_1"; a synth on the remote listens on
#     system:midi_capture_1;
#  2. a keyboard on the remote plays into system:midi_playback_1, which the relay takes
#     as its input "$NETJACK_CLIENT:midi_from_slave_1", relaying to a synth on the master.
# Each way a few hundred messages must all arrive, in order, as `notemap play` says the
# map turns them out. Content and order only, never timing.
set -u
notemap=$1
probe=$2
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

e2e_begin TERM

on_remote() { JACK_DEFAULT_SERVER="$NETJACK_REMOTE" "$@"; }

# events PAIRS: PAIRS note-on/note-off pairs across all channels and many notes, each
# note switched off before the next starts, as "TICK STATUS DATA1 DATA2" lines.
events() {
    local i
    for ((i = 0; i < $1; ++i)); do
        printf '%d %02X %02X %02X\n' $((2 * i)) $((0x90 + i % 16)) $((24 + i % 97)) $((1 + i % 127))
        printf '%d %02X %02X %02X\n' $((2 * i + 1)) $((0x80 + i % 16)) $((24 + i % 97)) $((i % 3 ? 0 : 64))
    done
}
# The keyboard's lines: the events' bytes, a pause after each pair, so that a few
# messages share each period.
keyboard_lines() { awk '{ print $2, $3, $4 } NR % 2 == 0 { print "wait 4" }' "$1"; }
# What the map makes of EVENTS, as a synth prints it.
expected_of() { "$notemap" play "$tmp/song" "$1" | awk '{ print $3, $4, $5 }'; }

# start_relay IN OUT: relays through the map from input IN to slot 1 on OUT.
start_relay() {
    "$notemap" relay "$tmp/song" --in "$1" --out "$2" >"$tmp/relay.out" 2>"$tmp/relay.err" &
    relay_pid=$!
    for _ in $(seq 100); do
        grep -q '^relaying' "$tmp/relay.out" && return 0
        sleep 0.1
    done
    echo "FAIL: the relay did not start:" >&2
    cat "$tmp/relay.out" "$tmp/relay.err" >&2
    failures=$((failures + 1))
}

stop_relay() {
    kill -TERM "$relay_pid"
    wait "$relay_pid"
    check "the relay stops with exit code 0" 0 "$?"
    relay_pid=""
}

# A map that moves every note an octave up (the top octave stays) and halves the
# loudness on channel 1.
"$notemap" new "$tmp/song" >/dev/null
awk 'BEGIN {
    for (c = 0; c < 16; ++c) {
        printf "[Col 1, Chan%d]\r\n", c
        for (n = 0; n < 116; ++n) printf "%d=%d\r\n", n, n + 12
    }
    printf "[Col 4, Chan0]\r\n"
    for (n = 0; n < 128; ++n) printf "%d=50\r\n", n
}' >>"$tmp/song.map"

# --- 1. From the master to the remote ------------------------------------------------
events 300 >"$tmp/events1"
expected_of "$tmp/events1" >"$tmp/expected1"
count=$(wc -l <"$tmp/expected1")
check "the map turns each of the 600 messages into one" 600 "$count"
check "the map moves notes (else a relay that passes them on unchanged would pass)" differ \
    "$(cmp -s <(awk '{ print $2, $3, $4 }' "$tmp/events1") "$tmp/expected1" || echo differ)"

on_remote "$probe" --client synth --in in --from system:midi_capture_1 --count "$count" \
    --timeout 120 >"$tmp/remote.out" 2>"$tmp/remote.err" &
synth_pid=$!
pids+=($synth_pid)
start_keyboard "$probe" kbd
wait_ready "$tmp/remote.err"
in=$(device_number "$notemap" Inputs kbd-out:out)
out=$(device_number "$notemap" Outputs "$NETJACK_CLIENT:midi_to_slave_1")
check "the master lists the keyboard and the port to the remote" "ok" \
    "$([ -n "$in" ] && [ -n "$out" ] && echo ok)"

start_relay "$in" "$out"
keyboard_lines "$tmp/events1" >&3
exec 3>&-
wait "$synth_pid"
check "master to remote: all $count messages arrived (receiver's exit code)" 0 "$?"
check "master to remote: every message, in order" "$(cat "$tmp/expected1")" "$(cat "$tmp/remote.out")"
stop_relay

# --- 2. From the remote to the master --------------------------------------------------
events 100 >"$tmp/events2"
expected_of "$tmp/events2" >"$tmp/expected2"
count=$(wc -l <"$tmp/expected2")

"$probe" --client synth --in in --count "$count" --timeout 120 >"$tmp/local.out" 2>"$tmp/local.err" &
synth_pid=$!
pids+=($synth_pid)
mkfifo "$tmp/rkbd.fifo"
on_remote "$probe" --client rkbd --out out --to system:midi_playback_1 --send - \
    <"$tmp/rkbd.fifo" 2>"$tmp/rkbd.err" &
pids+=($!)
exec 3>"$tmp/rkbd.fifo"
wait_ready "$tmp/local.err"
wait_ready "$tmp/rkbd.err"
in=$(device_number "$notemap" Inputs "$NETJACK_CLIENT:midi_from_slave_1")
out=$(device_number "$notemap" Outputs synth-in:in)
check "the master lists the port from the remote and the synth" "ok" \
    "$([ -n "$in" ] && [ -n "$out" ] && echo ok)"

start_relay "$in" "$out"
keyboard_lines "$tmp/events2" >&3
exec 3>&-
wait "$synth_pid"
check "remote to master: all $count messages arrived (receiver's exit code)" 0 "$?"
check "remote to master: every message, in order" "$(cat "$tmp/expected2")" "$(cat "$tmp/local.out")"
stop_relay

finish "notemap relay over netjack2"
