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

if [ $# -eq 0 ]; then
    echo "usage: with_netjack.sh CMD [ARGS...]" >&2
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

export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1
unset DBUS_SESSION_BUS_ADDRESS
run="$$-${RANDOM}"
export NETJACK_MASTER="nrmaster-$run"
export NETJACK_REMOTE="nrremote-$run"
export NETJACK_CLIENT="remote-$run"
export JACK_DEFAULT_SERVER="$NETJACK_MASTER"

logs="$(mktemp -d "${TMPDIR:-/tmp}/with_netjack.XXXXXX")"
master_pid=""
remote_pid=""
cmd_pid=""

# stop_server PID NAME: SIGTERM, up to 15 s, then SIGKILL and its shared memory removed
# (a killed server leaves its entry in JACK's registry of at most 8 servers).
stop_server() {
    local pid=$1 name=$2
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 150); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null
        rm -f /dev/shm/jack_"$name"_* /dev/shm/jack_sem.*_"$name"_*
    fi
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop_server "$remote_pid" "$NETJACK_REMOTE"
    remote_pid=""
    stop_server "$master_pid" "$NETJACK_MASTER"
    master_pid=""
    rm -rf "$logs"
}

on_signal() {
    if [ -n "$cmd_pid" ]; then
        kill -TERM "$cmd_pid" 2>/dev/null
        wait "$cmd_pid" 2>/dev/null
    fi
    cleanup
    trap - EXIT
    exit "$1"
}

trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# wait_for SECONDS PID COMMAND...: runs COMMAND every 0.1 s until it succeeds (0), PID
# ends (1) or SECONDS pass (1).
wait_for() {
    local tries=$(($1 * 10)) pid=$2
    shift 2
    for _ in $(seq "$tries"); do
        kill -0 "$pid" 2>/dev/null || return 1
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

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

jackd -n "$NETJACK_MASTER" -d dummy -r 48000 -p 512 >"$logs/master.log" 2>&1 &
master_pid=$!
if ! wait_for 10 "$master_pid" jack_lsp -s "$NETJACK_MASTER"; then
    echo "with_netjack.sh: the master JACK server did not start; its output:" >&2
    cat "$logs/master.log" >&2
    exit 125
fi

port=""
for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 20000))
    udp_port_free "$candidate" && port=$candidate && break
done
[ -n "$port" ] || skip "no free UDP port found"
if ! jack_load -s "$NETJACK_MASTER" netmanager -i "-a 127.0.0.1 -p $port" >"$logs/netmanager.log" 2>&1; then
    skip "the master's netmanager did not load"
fi

jackd -n "$NETJACK_REMOTE" -d net -a 127.0.0.1 -p "$port" -n "$NETJACK_CLIENT" \
    -C 0 -P 0 -i 1 -o 1 >"$logs/remote.log" 2>&1 &
remote_pid=$!
# Joined when the remote's ports show on the master.
if ! wait_for 20 "$remote_pid" sh -c \
    "jack_lsp -s '$NETJACK_MASTER' | grep -qx '$NETJACK_CLIENT:midi_to_slave_1' &&
     jack_lsp -s '$NETJACK_REMOTE' | grep -qx 'system:midi_capture_1'"; then
    skip "the remote server did not join the master at 127.0.0.1:$port"
fi

# In the background so that a signal reaches the traps at once; stdin stays CMD's.
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
code=$?
cmd_pid=""
exit "$code"
