# Sourced by with_jack.sh and with_pipewire.sh: what both do around the server they
# start. The sourcing script defines cleanup() (stops its server, removes its files).

cmd_pid=""

# stop_server_pid PID: TERM, then up to 5 s for it to end, then KILL; waits for it.
# Returns 1 when it had to be killed (its leftovers may need removing), else 0.
stop_server_pid() {
    local pid=$1 killed=0
    [ -n "$pid" ] || return 0
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 50); do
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

# A signal stops CMD first, then the server (cleanup), and ends with the shell's code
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
