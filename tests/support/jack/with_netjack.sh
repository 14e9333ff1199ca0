#!/usr/bin/env bash
# with_netjack.sh CMD [ARGS...]
#
# Runs CMD with two JACK servers of its own joined by netjack2 over the loopback address,
# as two computers on stage would be:
#   - the master: jackd with the dummy backend (512 frames at 48 kHz) and the netmanager
#     internal client listening on 127.0.0.1 at a UDP port of this run's own;
#   - the remote: jackd with the net backend, joined to the master through 127.0.0.1,
#     no audio, one MIDI port each way.
# On the master the remote shows as the client $NETJACK_CLIENT with the ports
# "$NETJACK_CLIENT:midi_to_slave_1" (arriving on the remote as system:midi_capture_1)
# and "$NETJACK_CLIENT:midi_from_slave_1" (what the remote sends to system:midi_playback_1).
#
# CMD gets NETJACK_MASTER and NETJACK_REMOTE (the server names), NETJACK_CLIENT, and
# JACK_DEFAULT_SERVER set to the master. Both servers are stopped by their PIDs, the
# remote first, also when CMD fails or this script is interrupted. No traffic leaves the
# loopback address. Exits with CMD's exit code; 125 when the master does not start; 77
# (a skip) when netjack2 cannot join the two servers over the loopback address here.
set -u

# shellcheck source=tests/support/jack/server_lib.sh
. "$(dirname "$0")/server_lib.sh"
need_cmd "$@"
private_jack_shm "$@"

jack_client_env
run="$$-${RANDOM}"
export NETJACK_MASTER="nrmaster-$run"
export NETJACK_REMOTE="nrremote-$run"
export NETJACK_CLIENT="remote-$run"
export JACK_DEFAULT_SERVER="$NETJACK_MASTER"

logs="$(mktemp -d "${TMPDIR:-/tmp}/with_netjack.XXXXXX")"
server_files+=("$logs")
# Up to 15 s for each server to end after SIGTERM, where with_jack.sh gives 5.
server_stop_seconds=15

skip() {
    echo "SKIPPED: netjack2 cannot join two JACK servers over 127.0.0.1 here: $1" >&2
    for log in "$logs"/*.log; do
        echo "--- $(basename "$log")" >&2
        grep -v XRun "$log" | tail -n 15 >&2
    done
    exit 77
}

# A UDP port on 127.0.0.1 that nothing here listens on: netmanager shares a port with
# another without complaint, and then a remote could join another run's master.
udp_port_free() {
    local hex
    hex="$(printf ':%04X ' "$1")"
    ! cat /proc/net/udp /proc/net/udp6 2>/dev/null | awk '{ print $2 " " }' | grep -q "$hex"
}

start_jackd "$NETJACK_MASTER" "$logs/master.log" -d dummy -r 48000 -p 512
wait_for_server 10 jack_lsp -s "$NETJACK_MASTER" ||
    no_server "the master JACK server did not start" "$logs/master.log"

port=""
for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 20000))
    udp_port_free "$candidate" && port=$candidate && break
done
[ -n "$port" ] || skip "no free UDP port found"
if ! jack_load -s "$NETJACK_MASTER" netmanager -i "-a 127.0.0.1 -p $port" >"$logs/netmanager.log" 2>&1; then
    skip "the master's netmanager did not load"
fi

start_jackd "$NETJACK_REMOTE" "$logs/remote.log" -d net -a 127.0.0.1 -p "$port" \
    -n "$NETJACK_CLIENT" -C 0 -P 0 -i 1 -o 1
# Joined when the remote's ports show on the master.
joined() {
    jack_lsp -s "$NETJACK_MASTER" | grep -qx "$NETJACK_CLIENT:midi_to_slave_1" &&
        jack_lsp -s "$NETJACK_REMOTE" | grep -qx 'system:midi_capture_1'
}
wait_for_server 20 joined || skip "the remote server did not join the master at 127.0.0.1:$port"

run_cmd "$@"
