#!/usr/bin/env bash
# noterelay_e2e_test.sh NOTERELAY MIDI_PROBE NOTEMAP -- run under with_jack.sh.
# The real NoteRelay, offscreen, with a settings file and a map: it comes up running
# on the JACK ports of a test client, relays a note at once and one delayed, and on
# SIGTERM switches off both held notes and writes its settings file.
set -u
relay=$1
probe=$2
notemap=$3
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

# KILL: a probe blocked reading its input does not end on TERM.
e2e_begin KILL

# The keyboard and the synth: one probe, fed its messages line by line through a fifo;
# it prints what arrived once its input has ended (so no one else may hold the fifo).
mkfifo "$tmp/keys"
exec 3<>"$tmp/keys"
"$probe" --client kbd --in in --out out --send - --count 4 --timeout 60 \
    <"$tmp/keys" >"$tmp/received" 2>"$tmp/ready" 3>&- &
pids+=($!)
wait_ready "$tmp/ready" || exit 1

in="$(device_number "$notemap" Inputs kbd-out:out)"
out="$(device_number "$notemap" Outputs kbd-in:in)"
check "the probe's ports are listed" "yes" "$([ -n "$in" ] && [ -n "$out" ] && echo yes)"

# Channel 1: note 60 -> 62 on channel 2 at half velocity, at once; note 64 -> 67 on
# channel 1 after 100 ms. Both to output slot 1.
mkdir -p "$tmp/maps" "$tmp/config/Ormel"
printf '%s\r\n' \
    "[Col 1, Chan0]" "60=62" "64=67" "[Col 2, Chan0]" "60=2" "64=1" \
    "[Col 3, Chan0]" "60=1" "64=1" "[Col 4, Chan0]" "60=50" "64=100" \
    "[Col 5, Chan0]" "60=0" "64=100" "[Col 6, Chan0]" "60=-1" "64=-1" \
    "[Col 7, Chan0]" "60=-1" "64=-1" >"$tmp/maps/e2e.map"
settings="$tmp/config/Ormel/MidiPortSettings.ini"
printf '%s\r\n' \
    "[Other]" "Keep=me" "[MidiInDevices]" "MidiPortIn1=$in" \
    "[MidiOutDevices]" "MidiPortOut1=$out" "MidiPortOut2=$out" "MidiPortOut3=$out" \
    "MidiPortOut4=$out" "[Mapper]" "LastUsedMapper=$tmp/maps/e2e.map" >"$settings"

XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=offscreen "$relay" 2>"$tmp/relay.err" 3>&- &
relay_pid=$!

# Running means: the relay's input listens to the probe and its slot reaches the probe.
connected=""
for _ in $(seq 100); do
    links="$(jack_lsp -c 2>/dev/null)"
    if printf '%s\n' "$links" | grep -A1 '^kbd-out:out' | grep -q '^ ' &&
        printf '%s\n' "$links" | grep -A1 '^kbd-in:in' | grep -q '^ '; then
        connected=yes
        break
    fi
    sleep 0.1
done
check "NoteRelay came up connected to the probe" "yes" "$connected"

echo "90 3C 64" >&3   # note 60, velocity 100
echo "90 40 50" >&3   # note 64, velocity 80
exec 3>&-             # end of input: the probe now only listens and prints
for _ in $(seq 100); do
    [ "$(wc -l <"$tmp/received")" -ge 2 ] && break
    sleep 0.1
done

kill -TERM "$relay_pid"
wait "$relay_pid"
code=$?
relay_pid=""
check "NoteRelay ends cleanly on SIGTERM" 0 "$code"

wait "${pids[0]}"
pids=()
check "notes relayed, then the held notes switched off at the end" \
"91 3E 32
90 43 50
80 43 00
81 3E 00" "$(cat "$tmp/received")"

expected_settings="$(printf '%s\r\n' \
    "[Other]" "Keep=me" "" "[MidiInDevices]" "MidiPortIn1=$in" "MidiPortIn1Name=kbd-out:out" "" \
    "[MidiOutDevices]" "MidiPortOut1=$out" "MidiPortOut2=$out" "MidiPortOut3=$out" \
    "MidiPortOut4=$out" "MidiPortOut1Name=kbd-in:in" "MidiPortOut2Name=kbd-in:in" \
    "MidiPortOut3Name=kbd-in:in" "MidiPortOut4Name=kbd-in:in" "" \
    "[Mapper]" "LastUsedMapper=$tmp/maps/e2e.map" "")"
check "the settings file is written at the end" "$expected_settings" "$(cat "$settings")"

if [ "$failures" -ne 0 ]; then
    echo "--- NoteRelay's stderr" >&2
    cat "$tmp/relay.err" >&2
fi
finish "NoteRelay end to end"
