#!/usr/bin/env bash
# noterelay_devices_e2e_test.sh NOTERELAY MIDI_PROBE NOTEMAP -- run under with_jack.sh.
# Devices by name on real JACK ports: NoteRelay starts with receiver B present and
# receiver A off; slot 2 plays B at once, slot 1 waits for A and plays it once A's port
# appears, and again after A restarts at once. Its own ports have the same names in
# two runs. Then `notemap relay` takes devices by name and reports the ones it cannot
# open.
set -u
relay=$1
probe=$2
notemap=$3
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

e2e_begin KILL

# connected PORT: true when PORT has a connection (jack_lsp -c lists it indented below).
connected() {
    jack_lsp -c 2>/dev/null | grep -A1 "^$1\$" | grep -q '^ '
}

# wait_connected PORT TENTHS: waits up to TENTHS tenths of a second for a connection.
wait_connected() {
    for _ in $(seq "$2"); do
        connected "$1" && return 0
        sleep 0.1
    done
    return 1
}

# wait_lines FILE N: up to 5 s for FILE to hold N lines.
wait_lines() {
    for _ in $(seq 50); do
        [ "$(wc -l <"$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

start_receiver() {
    "$probe" --client "$1" --in in --timeout 60 >"$tmp/$1.received" 2>"$tmp/$1.ready" &
    pids+=($!)
    wait_ready "$tmp/$1.ready"
}

# The keyboard, fed line by line through a fifo.
mkfifo "$tmp/keys"
exec 3<>"$tmp/keys"
"$probe" --client kbd --out out --send - --timeout 60 <"$tmp/keys" >/dev/null 2>"$tmp/kbd.ready" 3>&- &
pids+=($!)
wait_ready "$tmp/kbd.ready" || exit 1
start_receiver rxB || exit 1

# Channel 1: note 60 to slot 1 (receiver A), note 62 to slot 2 (receiver B), unchanged.
mkdir -p "$tmp/config/Ormel"
printf '%s\r\n' \
    "[Col 1, Chan0]" "60=60" "62=62" "[Col 2, Chan0]" "60=1" "62=1" \
    "[Col 3, Chan0]" "60=1" "62=2" "[Col 4, Chan0]" "60=100" "62=100" \
    "[Col 6, Chan0]" "60=-1" "62=-1" "[Col 7, Chan0]" "60=-1" "62=-1" >"$tmp/e2e.map"
# Numbers from an older run that no longer fit: the names decide.
settings="$tmp/config/Ormel/MidiPortSettings.ini"
printf '%s\r\n' \
    "[MidiInDevices]" "MidiPortIn1=3" "MidiPortIn1Name=kbd-out:out" \
    "[MidiOutDevices]" "MidiPortOut1=0" "MidiPortOut2=1" "MidiPortOut3=-2" "MidiPortOut4=-2" \
    "MidiPortOut1Name=rxA-in:in" "MidiPortOut2Name=rxB-in:in" \
    "[Mapper]" "LastUsedMapper=$tmp/e2e.map" >"$settings"

start_relay() {
    XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=offscreen "$relay" 2>>"$tmp/relay.err" 3>&- &
    relay_pid=$!
}

stop_relay() {
    kill -TERM "$relay_pid"
    wait "$relay_pid"
    local code=$?
    relay_pid=""
    return $code
}

own_ports() {
    jack_lsp 2>/dev/null | grep '^NoteRelay' | sort
}

start_relay
wait_connected kbd-out:out 100 && wait_connected rxB-in:in 100
check "NoteRelay came up on the keyboard and receiver B" 0 $?
check "receiver A's slot is not rerouted to what holds its old number" 0 \
    "$(jack_lsp -c 2>/dev/null | grep -A1 '^rxB-in:in$' | grep -c 'Out 1:')"

echo "90 3E 64" >&3
wait_lines "$tmp/rxB.received" 1
check "slot 2 plays receiver B while receiver A is off" "90 3E 64" "$(cat "$tmp/rxB.received")"

# play_to_rxA: note 60 every 100 ms, for up to 2 s, until receiver A has something: the
# first ones may still find slot 1 closed.
play_to_rxA() {
    for _ in $(seq 20); do
        echo "90 3C 64" >&3
        sleep 0.1
        [ -s "$tmp/rxA.received" ] && break
    done
}

start_receiver rxA || exit 1
play_to_rxA
check "slot 1 plays receiver A within 2 s of its port appearing" "90 3C 64" \
    "$(head -n 1 "$tmp/rxA.received")"

# Receiver A restarts at once (well between two looks): its name is listed both times,
# but the connection went with its old port.
rxA_pid=${pids[-1]}
kill -TERM "$rxA_pid" && wait "$rxA_pid" 2>/dev/null
start_receiver rxA || exit 1
play_to_rxA
check "slot 1 plays receiver A within 2 s of its quick restart" "90 3C 64" \
    "$(head -n 1 "$tmp/rxA.received")"

first_ports="$(own_ports)"
check "NoteRelay's own ports have fixed names: one client, a port per end" \
"NoteRelay:in
NoteRelay:out 1
NoteRelay:out 2" "$first_ports"
stop_relay
check "NoteRelay ends cleanly on SIGTERM" 0 $?
check "the names are kept in the settings file" 2 \
    "$(grep -c -e '^MidiPortOut1Name=rxA-in:in' -e '^MidiPortOut2Name=rxB-in:in' "$settings")"
check "the numbers follow the names" "MidiPortIn1=0" "$(grep '^MidiPortIn1=' "$settings" | tr -d '\r')"

start_relay
wait_connected rxA-in:in 100 && wait_connected rxB-in:in 100
check "the second run connects both receivers at once" 0 $?
check "the own port names are the same in the second run" "$first_ports" "$(own_ports)"
stop_relay
check "the second run ends cleanly" 0 $?

# The keyboard goes away with a note and the sustain pedal held: the note gets its
# note-off on receiver B, the pedal its release on both receivers (channel 1's notes go
# to both), once the device poll (every second) sees the port gone.
start_relay
wait_connected rxA-in:in 100 && wait_connected rxB-in:in 100 && wait_connected kbd-out:out 100
check "the third run connects the keyboard and both receivers" 0 $?
: >"$tmp/rxA.received"
: >"$tmp/rxB.received"
echo "90 3E 64" >&3
echo "B0 40 7F" >&3
wait_lines "$tmp/rxA.received" 1
wait_lines "$tmp/rxB.received" 2
kbd_pid=${pids[0]}
kill -TERM "$kbd_pid" && wait "$kbd_pid" 2>/dev/null
wait_lines "$tmp/rxA.received" 2
wait_lines "$tmp/rxB.received" 4
check "the keyboard gone: receiver B's held note and pedal are released" "90 3E 64
B0 40 7F
80 3E 00
B0 40 00" "$(cat "$tmp/rxB.received")"
check "the keyboard gone: receiver A's pedal is released" "B0 40 7F
B0 40 00" "$(cat "$tmp/rxA.received")"
stop_relay
check "the third run ends cleanly" 0 $?

# The keyboard again, for the rest.
"$probe" --client kbd --out out --send - --timeout 60 <"$tmp/keys" >/dev/null 2>"$tmp/kbd.ready" 3>&- &
pids+=($!)
wait_ready "$tmp/kbd.ready" || exit 1

# A saved map set plays the program last used from the first note: entry 1 sends note
# 60 to receiver B as note 72.
printf '%s\r\n' \
    "[Col 1, Chan0]" "60=72" "[Col 2, Chan0]" "60=1" "[Col 3, Chan0]" "60=2" \
    "[Col 4, Chan0]" "60=100" "[Col 6, Chan0]" "60=-1" "[Col 7, Chan0]" "60=-1" >"$tmp/entry1.map"
printf '%s\r\n' "[MapSet]" "SwitchChannel=16" "Program=1" "Map0=$tmp/e2e.map" \
    "Map1=$tmp/entry1.map" >>"$settings"
start_relay
wait_connected rxA-in:in 100 && wait_connected rxB-in:in 100 && wait_connected kbd-out:out 100
check "the run with a saved set connects the keyboard and both receivers" 0 $?
: >"$tmp/rxA.received"
: >"$tmp/rxB.received"
# The keyboard's connection may come a moment after the ports show it: play until heard.
for _ in $(seq 20); do
    echo "90 3C 64" >&3
    sleep 0.1
    [ -s "$tmp/rxB.received" ] && break
done
check "a saved set's program 1 maps the first notes" "90 48 64" "$(head -n 1 "$tmp/rxB.received")"
check "nothing reaches receiver A under program 1" "" "$(cat "$tmp/rxA.received")"
stop_relay
check "the run with a saved set ends cleanly" 0 $?

# notemap relay: devices by number or name.
out="$("$notemap" relay "$tmp/e2e.map" --in nosuch 2>&1)"
check "a name that fits no device is a usage error listing the candidates" \
"2 notemap: relay: \"nosuch\" names no input device; the input devices are:
  0  kbd-out:out" "$? $out"
out="$("$notemap" relay "$tmp/e2e.map" --in kbd --out rx 2>&1)"
check "a part that fits several devices lists them" \
"2 notemap: relay: \"rx\" names 2 output devices:
  0  rxB-in:in
  1  rxA-in:in" "$? $out"
out="$("$notemap" relay "$tmp/e2e.map" --in -1 --out 7,8,-2,-2 2>&1)"
check "nothing at all opened: exit 2, every slot named" \
"2 notemap: relay: Unable to open port (MIDI API jack)
notemap: relay: Output 1: device 7 is not available
notemap: relay: Output 2: device 8 is not available" "$? $(printf '%s\n' "$out" | grep -v '^relaying')"

"$notemap" relay "$tmp/e2e.map" --in KBD --out 'rxA-in:in,rxb,-2,9' >"$tmp/notemap.out" 2>"$tmp/notemap.err" 3>&- &
relay_pid=$!
wait_connected rxA-in:in 100 && wait_connected rxB-in:in 100
check "notemap relay connects the devices it was given by name" 0 $?
before="$(wc -l <"$tmp/rxA.received")"
echo "90 3C 64" >&3
wait_lines "$tmp/rxA.received" $((before + 1))
check "notemap relay plays through them" "90 3C 64" "$(sed -n "$((before + 1))p" "$tmp/rxA.received")"
stop_relay
check "notemap relay ends cleanly" 0 $?
check "notemap relay names the slot it could not open on stderr" \
"notemap: relay: Unable to open port (MIDI API jack)
notemap: relay: Output 4: device 9 is not available" "$(cat "$tmp/notemap.err")"

if [ "$failures" -ne 0 ]; then
    echo "--- NoteRelay's stderr" >&2
    cat "$tmp/relay.err" >&2
fi
finish "NoteRelay devices end to end"
