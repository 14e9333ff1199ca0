#!/usr/bin/env bash
# notemap_devices_test.sh NOTEMAP MIDI_PROBE -- run under with_jack.sh.
# `notemap devices` lists a probe's ports with the numbers the relay opens them by,
# and stays clean when the chosen MIDI system is absent.
set -u
notemap=$1
probe=$2
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

# A probe with one port each way; "ready" on its stderr once they exist.
ready="$(mktemp)"
"$probe" --client kbd --in in --out out --timeout 30 >/dev/null 2>"$ready" &
probe_pid=$!
trap 'kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null; rm -f "$ready"' EXIT
wait_ready "$ready"

out="$("$notemap" devices 2>&1)"
code=$?
check "exit code under JACK" 0 "$code"
check "the probe's ports, numbered as the device dialog numbers them" \
"MIDI API: jack
Inputs:
   0  kbd-out:out
Outputs:
  -1  NoteRelay (virtual output)
   0  kbd-in:in" "$out"

out="$(NOTERELAY_MIDI_API=alsa "$notemap" devices 2>/dev/null)"
code=$?
check "exit code without a MIDI system" 0 "$code"
check "no MIDI system: no inputs, and no outputs (not even the virtual one, which cannot open)" \
"MIDI API: none
Inputs:
Outputs:" "$out"

err="$(NOTERELAY_MIDI_API=alsa "$notemap" devices 2>&1 >/dev/null)"
check "one line on stderr says why the lists are empty" 1 "$(printf '%s\n' "$err" | grep -c 'No MIDI system answers: no JACK server runs and no ALSA sequencer')"

out="$(NOTERELAY_MIDI_API=alsa "$notemap" relay no-such.map 2>&1)"
code=$?
check "relay without a MIDI system: one line with the reason, exit 2" \
    "2 notemap: relay: No MIDI system answers: no JACK server runs" "$code ${out%% and no ALSA*}"

out="$("$notemap" devices extra 2>&1)"
code=$?
check "arguments are refused" "2 notemap: devices takes no arguments" "$code $out"

check "device_number finds an input by name" 0 "$(device_number "$notemap" Inputs kbd-out:out)"
check "device_number finds an output by name" 0 "$(device_number "$notemap" Outputs kbd-in:in)"
check "device_number finds the virtual output" -1 \
    "$(device_number "$notemap" Outputs "NoteRelay (virtual output)")"
check "device_number finds nothing for a missing port" "" "$(device_number "$notemap" Inputs kbd-in:in)"

finish "notemap devices"
