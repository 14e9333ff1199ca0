#!/usr/bin/env bash
# noterelay_unattended_test.sh NOTERELAY
# The real NoteRelay without a display (offscreen) and without a MIDI system, with a
# settings path that is a folder: every box it has to show (the settings cannot be
# read at the start, no output device, the settings cannot be read again to be saved
# at the end) is one line on stderr instead of a wait for a click, and one SIGTERM
# ends it.
set -u
relay=$1
. "$(dirname "$0")/../jack/e2e_lib.sh"

tmp="$(mktemp -d)"
relay_pid=""
cleanup() {
    [ -n "$relay_pid" ] && kill -KILL "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

settings="$tmp/config/Ormel/MidiPortSettings.ini"
mkdir -p "$settings"
# ALSA without a sequencer device: no MIDI system at all.
XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=offscreen NOTERELAY_MIDI_API=alsa \
    "$relay" >"$tmp/out" 2>"$tmp/err" &
relay_pid=$!

# Up to 20 s for the start-up, which ends with the box about the output.
for _ in $(seq 200); do
    grep -q 'Unable to open port' "$tmp/err" 2>/dev/null && break
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.1
done
check "it still runs after its start-up boxes" "yes" "$(kill -0 "$relay_pid" 2>/dev/null && echo yes)"
kill -TERM "$relay_pid"
for _ in $(seq 100); do
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.1
done
check "one SIGTERM ends it within 10 s" "ended" "$(kill -0 "$relay_pid" 2>/dev/null || echo ended)"
wait "$relay_pid"
code=$?
relay_pid=""
check "exit code 0" 0 "$code"
# The device box's text may name the devices; its first words are fixed.
check "each box is one line on stderr, in order" \
"Noterelay: Cannot open file $settings.
Noterelay: Unable to open port
Noterelay: Cannot open file $settings." \
    "$(grep '^Noterelay: ' "$tmp/err" | sed 's/^\(Noterelay: Unable to open port\).*/\1/')"

finish "NoteRelay unattended"
