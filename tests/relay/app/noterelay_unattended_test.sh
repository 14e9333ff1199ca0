#!/usr/bin/env bash
# noterelay_unattended_test.sh NOTERELAY
# The real NoteRelay without a display (offscreen) and without a MIDI system: every box
# it has to show is one line on stderr instead of a wait for a click, and one SIGTERM
# ends it. Two cases: a settings path that is a folder (the settings cannot be read at
# the start, no output device, the settings cannot be read again to be saved at the
# end), and a settings file that names its devices (one box saying that no MIDI system
# answers, not a line per device; the names are still there after the end).
set -u
relay=$1
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

tmp="$(mktemp -d)"
relay_pid=""
cleanup() {
    [ -n "$relay_pid" ] && kill -KILL "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

# run_relay CASE: starts NoteRelay with $tmp/CASE/config as its configuration folder,
# waits for the box saying that no MIDI system answers, checks that it still runs, then sends one
# SIGTERM and checks that it ends with exit code 0. Its stderr is left in $tmp/CASE/err.
run_relay() {
    local dir="$tmp/$1"
    # ALSA without a sequencer device: no MIDI system at all.
    XDG_CONFIG_HOME="$dir/config" QT_QPA_PLATFORM=offscreen NOTERELAY_MIDI_API=alsa \
        "$relay" >"$dir/out" 2>"$dir/err" &
    relay_pid=$!
    # Up to 20 s for the start-up, which ends with the box about the devices.
    for _ in $(seq 200); do
        grep -q 'No MIDI system answers' "$dir/err" 2>/dev/null && break
        kill -0 "$relay_pid" 2>/dev/null || break
        sleep 0.1
    done
    check "$1: it still runs after its start-up boxes" "yes" \
        "$(kill -0 "$relay_pid" 2>/dev/null && echo yes)"
    kill -TERM "$relay_pid"
    for _ in $(seq 100); do
        kill -0 "$relay_pid" 2>/dev/null || break
        sleep 0.1
    done
    check "$1: one SIGTERM ends it within 10 s" "ended" \
        "$(kill -0 "$relay_pid" 2>/dev/null || echo ended)"
    wait "$relay_pid"
    local code=$?
    relay_pid=""
    check "$1: exit code 0" 0 "$code"
}

# A settings path that is a folder.
settings="$tmp/folder/config/Ormel/MidiPortSettings.ini"
mkdir -p "$settings"
run_relay folder
# The device box's text goes on to say how to start a MIDI system; its first words are fixed.
check "folder: each box is one line on stderr, in order" \
"NoteRelay: Cannot open file $settings (a folder)
NoteRelay: No MIDI system answers
NoteRelay: Cannot open file $settings (a folder)" \
    "$(grep '^NoteRelay: ' "$tmp/folder/err" | sed 's/^\(NoteRelay: No MIDI system answers\):.*/\1/')"

# Settings that name an input and two outputs, slot 3 not used, slot 4 the virtual output.
settings="$tmp/named/config/Ormel/MidiPortSettings.ini"
mkdir -p "$(dirname "$settings")"
printf '%s\r\n' "[MidiInDevices]" "MidiPortIn1=0" "MidiPortIn1Name=keys:out" \
    "[MidiOutDevices]" "MidiPortOut1=0" "MidiPortOut2=1" "MidiPortOut3=-2" "MidiPortOut4=-1" \
    "MidiPortOut1Name=synthA:in" "MidiPortOut2Name=synth B:in" >"$settings"
run_relay named
check "named: one box with the reason, not a line per device" \
'NoteRelay: No MIDI system answers: no JACK server runs and no ALSA sequencer is available. Start a JACK server (jackd, or PipeWire with its JACK support) or load the ALSA sequencer (modprobe snd-seq), then start the program again.' \
    "$(grep '^NoteRelay: ' "$tmp/named/err")"
check "named: the devices are still remembered by name after the end" \
"MidiPortIn1Name=keys:out
MidiPortOut1Name=synthA:in
MidiPortOut2Name=synth B:in
MidiPortOut3Name=
MidiPortOut4Name=" \
    "$(grep 'Name=' "$settings" | tr -d '\r')"

finish "NoteRelay unattended"
