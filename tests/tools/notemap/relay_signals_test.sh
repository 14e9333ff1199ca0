#!/usr/bin/env bash
# relay_signals_test.sh NOTEMAP MIDI_PROBE MAPFILE -- run under tests/support/jack/with_jack.sh.
# `notemap relay` told to stop in the ways a session ends: SIGHUP (the terminal closed)
# switches off the held note like SIGTERM does, unless it runs under nohup; a JACK
# server that stops under it is reported in one line with exit code 3. The server is
# gone afterwards: keep that last.
set -u
notemap=$1
probe=$2
map=$3
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

e2e_begin KILL

start_synth "$probe" synA "$tmp/a"
start_keyboard "$probe" kbd
kbd=$(device_number "$notemap" Inputs kbd-out:out)
synA=$(device_number "$notemap" Outputs synA-in:in)
check "the probes' ports are listed" "ok" "$([ -n "$kbd" ] && [ -n "$synA" ] && echo ok)"

# --- SIGHUP: the held note goes off, exit 0 ----------------------------------------------
"$notemap" relay "$map" --in "$kbd" --out "$synA" >"$tmp/r1.out" 2>"$tmp/r1.err" &
relay_pid=$!
wait_text "$tmp/r1.out" '^relaying'
printf '%s\n' "90 3C 64" >&3
wait_text "$tmp/a" '^92 48 32'
kill -HUP "$relay_pid"
wait "$relay_pid"
code=$?
relay_pid=""
check "SIGHUP ends the relay with exit code 0" 0 "$code"
wait_text "$tmp/a" '^82 48 00'
check "SIGHUP: the held note, then its note-off" "92 48 32
82 48 00" "$(cat "$tmp/a")"
check "SIGHUP: the relay says that it stopped" "stopped" "$(tail -n 1 "$tmp/r1.out")"

# --- Under nohup SIGHUP stays ignored: the relay goes on until SIGTERM ------------------
nohup "$notemap" relay "$map" --in "$kbd" --out "$synA" >"$tmp/r3.out" 2>"$tmp/r3.err" &
relay_pid=$!
wait_text "$tmp/r3.out" '^relaying'
kill -HUP "$relay_pid"
sleep 0.5
check "under nohup SIGHUP leaves the relay running" "running" \
    "$(kill -0 "$relay_pid" 2>/dev/null && echo running)"
kill -TERM "$relay_pid"
wait "$relay_pid"
code=$?
relay_pid=""
check "under nohup SIGTERM still ends the relay with exit code 0" 0 "$code"

# --- The JACK server stops under the relay: one line, exit 3 ------------------------------
: >"$tmp/a"
"$notemap" relay "$map" --in "$kbd" --out "$synA" --verbose >"$tmp/r2.out" 2>"$tmp/r2.err" &
relay_pid=$!
wait_text "$tmp/r2.out" '^relaying'
printf '%s\n' "90 3C 64" >&3
wait_text "$tmp/a" '^92 48 32'
kill -TERM "$JACK_SERVER_PID"
# Up to 10 s for the relay to notice and end by itself.
for _ in $(seq 100); do
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$relay_pid" 2>/dev/null; then
    echo "FAIL: the relay still runs 10 s after the server stopped" >&2
    failures=$((failures + 1))
    kill -KILL "$relay_pid"
fi
wait "$relay_pid"
code=$?
relay_pid=""
check "a stopped server ends the relay with exit code 3" 3 "$code"
check "a stopped server: one line says so, and that held notes stay on" \
    "notemap: relay: the MIDI system (jack) went away; held notes cannot be switched off" \
    "$(grep '^notemap:' "$tmp/r2.err" | grep -v '^notemap: relay: MIDI library: ')"
# The JACK library's own complaints show only under --verbose, each marked as its own.
check "a stopped server: every line on stderr is the monitor's or marked as ours" "" \
    "$(grep -v -e '^ *[0-9][0-9]*  ' -e '^notemap: ' "$tmp/r2.err")"
check "a stopped server: no closing note-off is claimed" "" \
    "$(grep 'closing' "$tmp/r2.err")"
check "a stopped server: no 'stopped' as after a signal" "" "$(grep '^stopped' "$tmp/r2.out")"

# --- No server at all: the JACK library's complaints only under --verbose, marked ---------
NOTERELAY_MIDI_API=jack "$notemap" relay "$map" --in "$kbd" --out "$synA" \
    >/dev/null 2>"$tmp/n1.err"
check "no server: without --verbose not a word of the library's" "" \
    "$(grep -v '^notemap: relay: ' "$tmp/n1.err"; grep 'MIDI library' "$tmp/n1.err")"
NOTERELAY_MIDI_API=jack "$notemap" relay "$map" --in "$kbd" --out "$synA" --verbose \
    >/dev/null 2>"$tmp/n2.err"
check "no server: with --verbose each of the library's lines is marked as its own" "" \
    "$(grep -v '^notemap: relay: ' "$tmp/n2.err")"

finish "notemap relay signals"
