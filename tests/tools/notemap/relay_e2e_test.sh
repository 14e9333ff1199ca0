#!/usr/bin/env bash
# relay_e2e_test.sh NOTEMAP MIDI_PROBE MAPFILE -- run under tests/support/jack/with_jack.sh.
# `notemap relay` between JACK MIDI ports: a keyboard probe plays into it, two synth
# probes record what slots 1 and 2 send. Content and order only, never timing: the
# delayed note is checked by arriving after an undelayed note played after it.
set -u
notemap=$1
probe=$2
map=$3
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

e2e_begin TERM

# play MESSAGE...: the keyboard sends each message, in order.
play() { printf '%s\n' "$@" >&3; }

# start_relay OUT_PREFIX ARGS...: starts `notemap relay ARGS` and waits until it relays.
start_relay() {
    local prefix=$1
    shift
    "$notemap" relay "$@" >"$prefix.out" 2>"$prefix.err" &
    relay_pid=$!
    wait_text "$prefix.out" '^relaying'
}

# stop_relay SIGNAL: stops the relay with SIGNAL; its exit code goes to $relay_code.
stop_relay() {
    kill "-$1" "$relay_pid"
    wait "$relay_pid"
    relay_code=$?
    relay_pid=""
}

# Two synths that record (appending, so the files can be emptied between runs), a keyboard that plays what is written to its FIFO.
start_synth "$probe" synA "$tmp/a"
start_synth "$probe" synB "$tmp/b"
start_keyboard "$probe" kbd

kbd=$(device_number "$notemap" Inputs kbd-out:out)
synA=$(device_number "$notemap" Outputs synA-in:in)
synB=$(device_number "$notemap" Outputs synB-in:in)
check "the probes' ports are listed" "ok" "$([ -n "$kbd" ] && [ -n "$synA" ] && [ -n "$synB" ] && echo ok)"

# --- The map's notes to two outputs, a delayed note, a pitch bend, SIGTERM ---------
start_relay "$tmp/r1" "$map" --in "$kbd" --out "$synA,$synB,-1,-1" --verbose
play "90 3C 64" "E0 00 40" "80 3C 00" \
     "90 40 64" "90 3E 64" "80 3E 00" "80 40 00" \
     "90 3C 64"
wait_lines "$tmp/a" 4
wait_lines "$tmp/b" 8
stop_relay TERM
check "SIGTERM ends the relay with exit code 0" 0 "$relay_code"
wait_lines "$tmp/a" 5
wait_lines "$tmp/b" 9

# Channel 1's notes go to slot 1 channel 3 and to slot 2 channels 1 and 2: its pitch
# bend goes to all three, rewritten to each channel.
check "slot 1: the mapped note (channel 3, 50 %), the pitch bend on channel 3, the
note-off with the release velocity scaled, the note again, and at SIGTERM its note-off" \
"92 48 32
E2 00 40
82 48 00
92 48 32
82 48 00" "$(cat "$tmp/a")"
check "slot 2: the pitch bend on channels 1 and 2, the undelayed note with its program
and controller, its note-off, then the delayed note played before it, then controller 7
back to 90 at SIGTERM" \
"E0 00 40
E1 00 40
91 4A 64
C1 05
B1 07 64
81 4A 00
90 4C 64
80 4C 00
B1 07 5A" "$(cat "$tmp/b")"

# --verbose: every incoming message and every send on stderr, in order, decoded as the
# MIDI monitor lists them: tick, where it came from or went, the message.
verbose_of() { cut -c12- "$tmp/r1.err" | tr -s ' ' | grep "^$1" | cut -d' ' -f"$2"-; }
check "--verbose shows what came in" \
"Ch 1 Note On C4 (60) vel 100
Ch 1 Pitch Bend 0
Ch 1 Note Off C4 (60) vel 0
Ch 1 Note On E4 (64) vel 100
Ch 1 Note On D4 (62) vel 100
Ch 1 Note Off D4 (62) vel 0
Ch 1 Note Off E4 (64) vel 0
Ch 1 Note On C4 (60) vel 100" "$(verbose_of 'In ' 2)"
check "--verbose shows what slot 1 sent, how, in order" \
"at once Ch 3 Note On C5 (72) vel 50
at once Ch 3 Pitch Bend 0
at once Ch 3 Note Off C5 (72) vel 0
at once Ch 3 Note On C5 (72) vel 50
closing Ch 3 Note Off C5 (72) vel 0" "$(verbose_of 'Out 1 ' 3)"
check "--verbose shows what slot 2 sent, queued notes when they left the queue" \
"at once Ch 1 Pitch Bend 0
at once Ch 2 Pitch Bend 0
at once Ch 2 Note On D5 (74) vel 100
at once Ch 2 Program 5 \"Chorused Piano\"
at once Ch 2 Control 7 = 100
at once Ch 2 Note Off D5 (74) vel 0
queued Ch 1 Note On E5 (76) vel 100
queued Ch 1 Note Off E5 (76) vel 0
closing Ch 2 Control 7 = 90" "$(verbose_of 'Out 2 ' 3)"
check "the relay says that it stopped" "stopped" "$(tail -n 1 "$tmp/r1.out")"

# --- A missing map: notes are swallowed, other messages still reach slot 1; SIGINT ---
: >"$tmp/a"
: >"$tmp/b"
start_relay "$tmp/r2" "$tmp/no_such_map" --in "$kbd" --out "$synA,$synB"
play "E0 00 40" "90 3C 64" "90 40 64" "E0 00 00"
wait_lines "$tmp/a" 2
stop_relay INT
check "SIGINT ends the relay with exit code 0" 0 "$relay_code"
check "without a map only the pitch bends pass" "E0 00 40
E0 00 00" "$(cat "$tmp/a")"
check "without --verbose nothing goes to stderr" "" "$(cat "$tmp/r2.err")"

# --- A map set: program changes on channel 16 switch; note-offs keep their note-on's map ---
# Entry 0 is the map above, in use from the start, entry 1 relay_set_b.map (note 60 to
# slot 2 as note 48).
: >"$tmp/a"
: >"$tmp/b"
set_b="$(dirname "$0")/relay_set_b.map"
start_relay "$tmp/rs" "$map" --in "$kbd" --out "$synA,$synB" --set "$map,$set_b" \
    --switch-channel 16
check "the start line names the set and its entry in use" \
    "; map set of 2 entries, program 0 in use, program changes on channel 16 switch" \
    "$(grep -o '; map set[^;]*' "$tmp/rs.out")"
# Notes 60 and 64 (250 ms late on slot 2) under entry 0 ...
play "90 3C 64" "90 40 64"
wait_lines "$tmp/b" 1
# ... program 1 switches to entry 1, where note 64 has no entry: both note-offs go the
# way of their note-ons, the delayed one with its delay.
play "CF 01" "80 3C 00" "80 40 00"
wait_lines "$tmp/b" 2
# Under entry 1: note 60 goes to slot 2, and so does a program change on channel 1, on
# channels 1 and 2 (entry 1 was read over entry 0: its notes 62 and 64 are entry 0's,
# on slot 2 channels 2 and 1); program 0 switches back to entry 0, and the
# velocity-0 note-off of the note started under entry 1 still goes to slot 2. Program
# 127 has no entry: nothing changes.
play "90 3C 64" "C0 05" "CF 00" "90 3C 00" "CF 7F" "90 3C 64" "80 3C 00"
wait_lines "$tmp/a" 4
wait_lines "$tmp/b" 6
stop_relay TERM
check "map set: the relay stops with exit code 0" 0 "$relay_code"
check "map set, slot 1: notes of entry 0, no program change of channel 16" "92 48 32
82 48 00
92 48 32
82 48 00" "$(cat "$tmp/a")"
check "map set, slot 2: the delayed note and its delayed note-off after the switch, then
the note of entry 1, the program change of channel 1 where entry 1 sends its notes, and
the note-off after the switch back" "90 4C 64
80 4C 00
90 30 64
C0 05
C1 05
80 30 40" "$(cat "$tmp/b")"

# --- SIGUSR1: All Notes Off while a note is held; relaying goes on -------------------
: >"$tmp/a"
: >"$tmp/b"
start_relay "$tmp/r3" "$map" --in "$kbd" --out "$synA,$synB"
play "90 3C 64"
wait_lines "$tmp/a" 1
kill -USR1 "$relay_pid"
wait_text "$tmp/r3.out" '^all notes off'
controllers() { for ch in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do
    printf 'B%s 40 00\nB%s 7B 00\nB%s 78 00\n' "$ch" "$ch" "$ch"; done; }
wait_lines "$tmp/a" 50
wait_lines "$tmp/b" 48
check "SIGUSR1: slot 1 switches off its held note, then on every channel sustain 0,
All Notes Off and All Sound Off" "92 48 32
82 48 00
$(controllers)" "$(cat "$tmp/a")"
check "SIGUSR1: slot 2 holds no note and sends the controllers" "$(controllers)" "$(cat "$tmp/b")"
play "E0 00 40"
wait_lines "$tmp/a" 51
stop_relay INT
check "after SIGUSR1 the relay goes on and stops with exit code 0" "0 E2 00 40" \
    "$relay_code $(tail -n 1 "$tmp/a")"

# --- Malformed input: a sysex that never ends, a controller cut short ------------------
: >"$tmp/a"
start_relay "$tmp/r4" "$map" --in "$kbd" --out "$synA,$synB"
play "F0 7E 7F 09 01" "90 3C 64" "B0 07" "80 3C 00"
wait_lines "$tmp/a" 2
stop_relay TERM
check "a sysex without its F7 swallows nothing; a controller cut short is not padded" \
"92 48 32
82 48 00" "$(cat "$tmp/a")"
check "the controller cut short is counted as trouble" \
    "trouble: 1 malformed message dropped at the input" "$(grep '^trouble' "$tmp/r4.out")"

# --- Errors: one line on stderr, exit code 2 -------------------------------------------
received_before_errors=$(cat "$tmp/a")
mkdir "$tmp/folder.map"
"$notemap" relay "$tmp/folder" --in "$kbd" --out "$synA" >"$tmp/e.out" 2>"$tmp/e.err"
check "a map that cannot be read: exit code 2" 2 "$?"
check "a map that cannot be read: one line" "notemap: Cannot open file $tmp/folder.map" "$(cat "$tmp/e.err")"

"$notemap" relay "$map" --in -1 --out "99,98,-2,-2" >"$tmp/e.out" 2>"$tmp/e.err"
check "no device at all can be opened: exit code 2" 2 "$?"
check "no device at all can be opened: a line for each slot" \
    "notemap: relay: Unable to open port (MIDI API jack)
notemap: relay: Output 1: device 99 is not available
notemap: relay: Output 2: device 98 is not available" "$(cat "$tmp/e.err")"
check "no device at all can be opened: nothing relayed" "" "$(cat "$tmp/e.out")"

for args in "" "$map extra" "$map --out" "$map --out 1,2,3,4,5" "$map --in" "$map --loud"; do
    # shellcheck disable=SC2086
    "$notemap" relay $args >/dev/null 2>"$tmp/e.err"
    check "usage error for 'relay $args': exit code 2" 2 "$?"
    check "usage error for 'relay $args': one line" 1 "$(wc -l <"$tmp/e.err")"
done

check "nothing reaches the synths from the failed starts" "$received_before_errors" "$(cat "$tmp/a")"

finish "notemap relay"
