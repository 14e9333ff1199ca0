#!/usr/bin/env bash
# with_pipewire.sh CMD [ARGS...]
#
# Runs CMD as with_jack.sh does, with PipeWire in place of jackd: a bare pipewire
# daemon (with_pipewire.conf: no session manager, a dummy driver, periods of 512 frames
# at 48 kHz) in a runtime folder of its own, and CMD under pw-jack, so that CMD and every
# program it starts load PipeWire's libjack (jack_lsp and jack_connect included). Waits
# until a JACK client gets an answer, runs CMD, then stops the daemon by its PID and
# waits for it, also when CMD fails or this script is interrupted. Exits with CMD's exit
# code (125 when the server does not come up). CMD finds the daemon's PID in
# JACK_SERVER_PID (a test that stops the server under a running client uses it), and
# NR_MIDI_SERVER=pipewire tells it whose JACK it talks to.
#
# No private /dev/shm as in with_jack.sh: PipeWire keeps no registry of servers there,
# and everything of this daemon's lives in its runtime folder, removed afterwards.
set -u

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/support/jack/server_lib.sh
. "$here/server_lib.sh"
need_cmd "$@"

for tool in pipewire pw-jack jack_lsp jack_bufsize jack_samplerate; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "with_pipewire.sh: $tool is missing (packages pipewire, pipewire-jack, jackd2)" >&2
        exit 125
    fi
done

conf="$here/with_pipewire.conf"
runtime="$(mktemp -d "${TMPDIR:-/tmp}/with_pipewire.XXXXXX")"
server_files+=("$runtime")
log="$runtime/pipewire.log"

# Clients find the daemon's socket by these two and by nothing else; a desktop's own
# PipeWire (or a jackd) is never reached. The socket gets a name no other run uses, and
# JACK_DEFAULT_SERVER the same: PipeWire's libjack takes no server name from it today,
# and where it does it finds this daemon; jackd's libjack, should it be loaded instead,
# finds no server at all rather than somebody's "default".
name="nrtest-pw-$$-${RANDOM}"
export XDG_RUNTIME_DIR="$runtime"
export PIPEWIRE_RUNTIME_DIR="$runtime"
export PIPEWIRE_REMOTE="$name"
export JACK_DEFAULT_SERVER="$name"
export JACK_NO_START_SERVER=1
export NR_MIDI_SERVER=pipewire
# No session bus (there is none in CI; on a desktop the tests stay off it), and none of
# the caller's PipeWire variables: they would change what clients ask of the daemon.
unset DBUS_SESSION_BUS_ADDRESS PIPEWIRE_PROPS PIPEWIRE_QUANTUM PIPEWIRE_LATENCY PIPEWIRE_RATE \
    PIPEWIRE_NODE PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME PIPEWIRE_CONFIG_PREFIX
# In the sanitizer builds: what PipeWire's libjack never frees is its own, not a leak of
# ours (with_pipewire_lsan.supp); quietly, since tests check what programs say on stderr.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions='$here/with_pipewire_lsan.supp':print_suppressions=0"

start_server "$log" env PIPEWIRE_CORE="$name" pipewire -c "$conf"
export JACK_SERVER_PID=$server_pid

# Up to 10 s for the server to answer. Each try is bounded too: a client can connect
# and then wait for good (as it does when the daemon grants it no permissions).
answers() { [ -S "$runtime/$name" ] && timeout 2 pw-jack jack_lsp; }
ready=0
wait_for_server 10 answers && ready=1
# What JACK clients are told, which is what the tests were written for.
if [ "$ready" -eq 1 ]; then
    period="$(timeout 2 pw-jack jack_bufsize 2>/dev/null)"
    rate="$(timeout 2 pw-jack jack_samplerate 2>/dev/null)"
    if [ "$period" != 512 ] || [ "$rate" != 48000 ]; then
        echo "with_pipewire.sh: JACK clients get periods of '$period' frames at '$rate' Hz," \
            "not 512 at 48000" >&2
        ready=0
    fi
fi
[ "$ready" -eq 1 ] || no_server "the PipeWire server did not come up" "$log"

# pw-jack puts PipeWire's libjack first in LD_LIBRARY_PATH, for CMD's children too.
run_cmd pw-jack -- "$@"
