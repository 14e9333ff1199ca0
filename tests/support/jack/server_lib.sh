# Sourced by with_jack.sh, with_pipewire.sh and with_netjack.sh, which each run one
# command beside MIDI servers of their own: what they share around those servers. A
# script starts its servers with start_jackd or start_server, waits for each with
# wait_for_server and ends with run_cmd. On any exit, also when the command fails or
# the script is interrupted, every server is stopped by its PID, the last started
# first, and the files and folders named in server_files are removed.

server_files=()
# Per server started, in order: its PID, and for jackd its server name (whose leftovers
# in /dev/shm go when it had to be killed), else nothing.
server_pids=()
server_jack_names=()
# The server started last.
server_pid=""
# How long a server has to end after SIGTERM before it is killed.
server_stop_seconds=5
cmd_pid=""

# need_cmd ARGS...: a usage message and exit code 2 when no command was given.
need_cmd() {
    if [ $# -eq 0 ]; then
        echo "usage: ${0##*/} CMD [ARGS...]" >&2
        exit 2
    fi
}

# private_jack_shm ARGS...: runs this script again with ARGS where it can have a
# /dev/shm of its own; returns where it cannot, or already has one.
# JACK keeps one registry of at most eight servers in /dev/shm, and a server that was
# killed keeps its place there for good ("Too many servers already active" follows).
# Where the system allows it (root, or user namespaces), the run gets a /dev/shm and
# System V IPC of its own, which vanish with it.
private_jack_shm() {
    if [ -z "${NR_JACK_PRIVATE_SHM:-}" ] &&
        unshare -i -m --propagation private sh -c 'mount -t tmpfs nrjack /dev/shm' 2>/dev/null; then
        export NR_JACK_PRIVATE_SHM=1
        exec unshare -i -m --propagation private \
            bash -c 'mount -t tmpfs -o mode=1777 nrjack /dev/shm && exec "$0" "$@"' "$0" "$@"
    fi
}

# jack_client_env: no D-Bus device reservation (there is no session bus here), and never
# a server started implicitly from a client.
jack_client_env() {
    export JACK_NO_AUDIO_RESERVATION=1
    export JACK_NO_START_SERVER=1
    unset DBUS_SESSION_BUS_ADDRESS
}

# start_server LOG COMMAND...: starts the server COMMAND in the background, its output
# in LOG; its PID in server_pid.
start_server() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    server_pid=$!
    server_pids+=("$server_pid")
    server_jack_names+=("")
}

# start_jackd NAME LOG ARGS...: jackd -n NAME ARGS... as start_server starts it.
start_jackd() {
    local name=$1 log=$2
    shift 2
    start_server "$log" jackd -n "$name" "$@"
    server_jack_names[-1]=$name
}

# wait_for_server SECONDS COMMAND...: runs COMMAND (quietly) every 0.1 s until it
# succeeds (0), the server started last ends (1) or SECONDS pass (1).
wait_for_server() {
    local deadline=$((SECONDS + $1)) pid=$server_pid
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "$pid" 2>/dev/null || return 1
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# no_server WHAT LOG: says WHAT went wrong and shows the server's output (LOG), then
# exits with 125: no server, no test.
no_server() {
    echo "${0##*/}: $1; its output:" >&2
    cat "$2" >&2
    exit 125
}

# stop_server_pid PID [SECONDS]: TERM, then up to SECONDS (default 5) for it to end,
# then KILL; waits for it. Returns 1 when it had to be killed (its leftovers may need
# removing), else 0.
stop_server_pid() {
    local pid=$1 tries=$((${2:-5} * 10)) killed=0
    [ -n "$pid" ] || return 0
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq "$tries"); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null
            killed=1
        fi
    fi
    wait "$pid" 2>/dev/null
    return "$killed"
}

# stop_servers: every server started, the last first.
stop_servers() {
    local i name
    for ((i = ${#server_pids[@]} - 1; i >= 0; --i)); do
        name=${server_jack_names[i]}
        if ! stop_server_pid "${server_pids[i]}" "$server_stop_seconds" && [ -n "$name" ]; then
            # Killed: its registry entries in /dev/shm would stay for good.
            rm -f /dev/shm/jack_"$name"_* /dev/shm/jack_sem.*_"$name"_*
        fi
    done
    server_pids=()
    server_jack_names=()
    server_pid=""
}

cleanup() {
    stop_servers
    [ ${#server_files[@]} -eq 0 ] || rm -rf "${server_files[@]}"
}

# A signal stops CMD first, then the servers (cleanup), and ends with the shell's code
# for that signal; a normal exit runs cleanup too.
on_signal() {
    local code=$1
    if [ -n "$cmd_pid" ]; then
        kill -TERM "$cmd_pid" 2>/dev/null
        wait "$cmd_pid" 2>/dev/null
    fi
    cleanup
    trap - EXIT
    exit "$code"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# run_cmd CMD [ARGS...]: runs it in the background, so that a signal reaches the traps at
# once (stdin stays CMD's), and exits with its exit code.
run_cmd() {
    "$@" <&0 &
    cmd_pid=$!
    wait "$cmd_pid"
    local code=$?
    cmd_pid=""
    exit "$code"
}
