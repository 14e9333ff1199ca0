#!/usr/bin/env bash
# with_jack.sh CMD [ARGS...]
#
# Runs CMD with a JACK server of its own: jackd with the dummy backend under a private
# server name (exported as JACK_DEFAULT_SERVER, so every JACK client of CMD finds it and
# no other test's server), waits until jack_lsp answers, runs CMD, then stops jackd by
# its PID and waits for it, also when CMD fails or this script is interrupted. Exits with
# CMD's exit code (125 when the server does not come up). CMD finds the server's PID in
# JACK_SERVER_PID (a test that stops the server under a running client uses it).
#
# Periods of 512 frames at 48 kHz: smaller periods drop MIDI events on busy machines.
set -u

if [ $# -eq 0 ]; then
    echo "usage: with_jack.sh CMD [ARGS...]" >&2
    exit 2
fi

# JACK keeps one registry of at most eight servers in /dev/shm, and a server that was
# killed keeps its place there for good ("Too many servers already active" follows).
# Where the system allows it (root, or user namespaces), the run gets a /dev/shm and
# System V IPC of its own, which vanish with it.
if [ -z "${NR_JACK_PRIVATE_SHM:-}" ] &&
    unshare -i -m --propagation private sh -c 'mount -t tmpfs nrjack /dev/shm' 2>/dev/null; then
    export NR_JACK_PRIVATE_SHM=1
    exec unshare -i -m --propagation private \
        bash -c 'mount -t tmpfs -o mode=1777 nrjack /dev/shm && exec "$0" "$@"' "$0" "$@"
fi

# No D-Bus device reservation (there is no session bus here), never start a server
# implicitly from a client, and a name no other run uses.
export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER="nrtest-$$-${RANDOM}"
unset DBUS_SESSION_BUS_ADDRESS

log="$(mktemp "${TMPDIR:-/tmp}/with_jack.XXXXXX")"
jack_pid=""

stop_jack() {
    if ! stop_server_pid "$jack_pid"; then
        # Killed: its registry entries in /dev/shm would stay for good.
        rm -f /dev/shm/jack_"${JACK_DEFAULT_SERVER}"_* /dev/shm/jack_sem.*_"${JACK_DEFAULT_SERVER}"_*
    fi
    jack_pid=""
}

cleanup() {
    stop_jack
    rm -f "$log"
}

# shellcheck source=tests/jack/server_lib.sh
. "$(dirname "$0")/server_lib.sh"

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$log" 2>&1 &
jack_pid=$!
export JACK_SERVER_PID=$jack_pid

# Up to 10 s for the server to answer.
ready=0
for _ in $(seq 100); do
    if ! kill -0 "$jack_pid" 2>/dev/null; then
        break
    fi
    if jack_lsp >/dev/null 2>&1; then
        ready=1
        break
    fi
    sleep 0.1
done
if [ "$ready" -ne 1 ]; then
    echo "with_jack.sh: the JACK server did not start; its output:" >&2
    cat "$log" >&2
    exit 125
fi

run_cmd "$@"
