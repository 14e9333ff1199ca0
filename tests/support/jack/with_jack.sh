#!/usr/bin/env bash
# with_jack.sh CMD [ARGS...]
#
# Runs CMD with a JACK server of its own: jackd with the dummy backend under a private
# server name (exported as JACK_DEFAULT_SERVER, so every JACK client of CMD finds it and
# no other test's server), waits until jack_lsp answers, runs CMD, then stops jackd by
# its PID and waits for it, also when CMD fails or this script is interrupted. Exits with
# CMD's exit code (125 when the server does not come up). CMD finds the server's PID in
# JACK_SERVER_PID (a test that stops the server under a running client uses it).
set -u

# shellcheck source=tests/support/jack/server_lib.sh
. "$(dirname "$0")/server_lib.sh"
need_cmd "$@"
private_jack_shm "$@"

jack_client_env
# A name no other run uses.
export JACK_DEFAULT_SERVER="nrtest-$$-${RANDOM}"

log="$(mktemp "${TMPDIR:-/tmp}/with_jack.XXXXXX")"
server_files+=("$log")
# Periods of 512 frames at 48 kHz: smaller periods drop MIDI events on busy machines.
start_jackd "$JACK_DEFAULT_SERVER" "$log" -d dummy -r 48000 -p 512
export JACK_SERVER_PID=$server_pid

# Up to 10 s for the server to answer.
wait_for_server 10 jack_lsp || no_server "the JACK server did not start" "$log"

run_cmd "$@"
