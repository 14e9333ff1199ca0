#!/usr/bin/env bash
# frame_timing_test.sh FRAME_PROBE JACK_THRU NOTEMAP [--report-only] -- run under
# with_jack.sh.
# Where notes land on JACK's frame clock, which the dummy backend runs as exactly as a
# sound card: frame positions, never wall-clock times, so the figures are the same in
# every run and the test can hold the relay to the frame.
#   1. frame_probe through jack_thru, which passes every event on in the cycle it came
#      in: the baseline latency L of the graph (0 frames when JACK runs sender, thru and
#      receiver in that order within a cycle), the same on every channel.
#   2. frame_probe through `notemap relay` with a map that sends every note on channels
#      1, 2 and 3 back to itself 0, 5 and 20 ms later: they must land L, L + 5 ms and
#      L + 20 ms in frames after they were sent (240 and 960 frames at 48 kHz), give or
#      take one frame for the rounding of milliseconds to frames; every note once, and
#      the notes of one group (sent at one frame) in the order they were sent.
# A run in which the probe saw an xrun is measured again, up to three runs: a client that
# overran its cycle may have lost or repeated a period of MIDI, or carried it a period
# late, which tells about the machine, not the device. Where all three runs saw xruns
# (a machine too busy to keep its periods), the frames of that device are printed but
# not held to; what arrived and its order still are.
# The figures (min/max/mean/jitter per channel, in frames) go to stdout either way.
# --report-only, or FRAME_TIMING_REPORT_ONLY=1, prints them without holding anyone to
# them: for comparing one build of the relay with another. FRAME_TIMING_COUNT (40) and
# FRAME_TIMING_SEED (1) choose the groups; FRAME_TIMING_NOTE_OFFS=1 sends each group's
# note-offs a period after it (held to the same figures); FRAME_TIMING_KEEP=DIR keeps
# every arrival, the map and the relay's output in DIR.
set -u
probe=$1
thru=$2
notemap=$3
report_only=${FRAME_TIMING_REPORT_ONLY:-0}
if [ "${4:-}" = --report-only ]; then report_only=1; fi
count=${FRAME_TIMING_COUNT:-40}
seed=${FRAME_TIMING_SEED:-1}
note_offs=()
if [ "${FRAME_TIMING_NOTE_OFFS:-0}" = 1 ]; then note_offs=(--note-offs); fi
. "$(dirname "$0")/../../support/jack/e2e_lib.sh"

e2e_begin TERM

channels=(1 2 3)
delays_ms=(0 5 20)

# forget PID: PID has ended and been waited for; the clean-up leaves it alone.
forget() {
    local keep=() p
    for p in "${pids[@]}"; do [ "$p" != "$1" ] && keep+=("$p"); done
    pids=("${keep[@]}")
}

# start_probe RUN ARGS...: a frame_probe with the clients "ft-RUN-send" and "ft-RUN-recv",
# output in $tmp/RUN.out and $tmp/RUN.err; waits until its ports exist. It sends once
# both ports are connected and ends by itself (within its --timeout).
start_probe() {
    local run=$1
    shift
    "$probe" --client "ft-$run" --count "$count" --channels "$(IFS=,; echo "${channels[*]}")" \
        --seed "$seed" "${note_offs[@]}" --timeout 30 "$@" >"$tmp/$run.out" 2>"$tmp/$run.err" &
    probe_pid=$!
    pids+=("$probe_pid")
    wait_text "$tmp/$run.err" '^ready'
}

# finish_probe: waits for the probe; its exit code goes to $probe_code.
finish_probe() {
    wait "$probe_pid"
    probe_code=$?
    forget "$probe_pid"
}

# stop PID: SIGTERM, then a bounded wait (e2e_reap).
stop() {
    kill -TERM "$1" 2>/dev/null
    e2e_reap "$1"
    forget "$1"
}

# field RUN CHANNEL NAME: NAME (n, min, max, mean, jitter) of CHANNEL in RUN's summary.
field() {
    sed -n "s/^channel $2: .*\<$3=\([^ ]*\).*/\1/p" "$tmp/$1.err"
}

# figures RUN LABEL: RUN's summary lines, each headed by LABEL.
figures() {
    grep -E '^(channel |frame_probe: )' "$tmp/$1.err" | sed "s/^/  $2  /"
}

# first_port REGEX...: the first port jack_lsp lists that one of the REGEXes matches whole
# (tried in order); nothing when none does.
first_port() {
    local ports pattern hit
    ports=$(jack_lsp 2>/dev/null)
    for pattern in "$@"; do
        hit=$(grep -x -m1 -E "$pattern" <<<"$ports") && { echo "$hit"; return 0; }
    done
    return 1
}

# ensure_connected SOURCE DESTINATION: connects the two unless they are already.
ensure_connected() {
    if ! jack_lsp -c "$1" | grep -qxF "   $2"; then
        jack_connect "$1" "$2" || echo "note: jack_connect $1 $2 failed" >&2
    fi
}

# xruns RUN: how many xruns RUN's probe saw.
xruns() { sed -n 's/^frame_probe: .* \([0-9]*\) xruns$/\1/p' "$tmp/$1.err"; }

# measure RUN: runs measure_RUN again while its probe saw xruns, at most three times
# (a probe that measured nothing is not run again: that is no xrun's doing). The last
# run's output stays in $tmp/RUN.*, its probe's exit code in $probe_code.
# Sets overran_RUN to 1 when every run saw xruns.
measure() {
    local attempt seen
    printf -v "overran_$1" 0
    for attempt in 1 2 3; do
        "measure_$1"
        seen=$(xruns "$1")
        # PipeWire (0.3.65) now and then leaves a client out of a cycle without telling
        # anyone of an xrun: its input of that cycle is gone and what it queued leaves a
        # period late. A run there that lost notes counts as one that saw an xrun.
        if [ "${NR_MIDI_SERVER:-}" = pipewire ] && [ "${seen:-0}" = 0 ] && [ "$probe_code" != 0 ] &&
            [ -n "$(field "$1" "${channels[0]}" n)" ]; then
            seen=1
        fi
        # So does one in which notes of a channel arrived whole periods apart (it was left
        # out of a cycle or two; the ASan build beside a busy machine): a delay the relay
        # got wrong would not come in whole periods. The last of the three runs is held.
        if [ "${NR_MIDI_SERVER:-}" = pipewire ] && [ "${seen:-0}" = 0 ] && [ -n "${period:-}" ]; then
            local c spread rest
            for c in "${channels[@]}"; do
                spread=$(field "$1" "$c" jitter)
                [ -n "$spread" ] && [ "$spread" -gt 1 ] || continue
                rest=$((spread % period))
                if [ "$rest" -le 1 ] || [ "$rest" -ge $((period - 1)) ]; then seen=1; fi
            done
        fi
        [ "${seen:-0}" = 0 ] && return 0
        [ "$attempt" -eq 3 ] && printf -v "overran_$1" 1
        echo "note: $1 run $attempt saw $seen xrun(s) or lost notes$([ "$attempt" -lt 3 ] && echo "; measuring again")" >&2
    done
}

# --- 1. The baseline: an in-cycle thru ---------------------------------------------
measure_thru() {
    "$thru" --client ft-thru 2>"$tmp/thru-client.err" &
    local thru_pid=$!
    pids+=("$thru_pid")
    wait_text "$tmp/thru-client.err" '^ready'
    start_probe thru --to ft-thru:in --from ft-thru:out
    finish_probe
    stop "$thru_pid"
}
measure thru
check "through jack_thru every note arrives once and in order (frame_probe's exit code)" 0 \
    "$probe_code"

rate=$(sed -n 's/^sending rate=\([0-9]*\) .*/\1/p' "$tmp/thru.err")
period=$(sed -n 's/^sending .*period=\([0-9]*\).*/\1/p' "$tmp/thru.err")
latency=$(field thru "${channels[0]}" min)
if [ -z "$rate" ] || [ -z "$latency" ]; then
    echo "FAIL: the thru run measured nothing:" >&2
    cat "$tmp/thru.err" >&2
    exit 1
fi
if [ "$overran_thru" = 1 ]; then
    echo "note: the thru's frames are not held to (xruns in every run); L is its least" >&2
elif [ "$report_only" != 1 ]; then
    for c in "${channels[@]}"; do
        check "through jack_thru channel $c lands a constant $latency frames late, as channel ${channels[0]}" \
            "min=$latency max=$latency" "min=$(field thru "$c" min) max=$(field thru "$c" max)"
    done
fi

# --- 2. The relay: notes back to themselves, 0, 5 and 20 ms later -------------------
# Every note on incoming channel K (section ChanK-1) to the same note and channel,
# slot 1, 100 % velocity, no program or controller; only the delay differs.
map="$tmp/frame_timing.map"
{
    echo "; Every note to itself on its own channel, slot 1, delayed by channel:"
    echo "; channel 1 at once, channel 2 by 5 ms, channel 3 by 20 ms."
    for i in "${!channels[@]}"; do
        chan=$((channels[i] - 1))
        for col in 1 2 3 4 5 6 7 8; do
            case $col in
            1) value= ;;
            2) value=${channels[i]} ;;
            3) value=1 ;;
            4) value=100 ;;
            5) value=${delays_ms[i]} ;;
            6 | 7) value=-1 ;;
            8) value=0 ;;
            esac
            echo "[Col $col, Chan$chan]"
            for ((note = 0; note < 128; ++note)); do echo "$note=${value:-$note}"; done
        done
    done
} >"$map"
"$notemap" check "$map" >"$tmp/check.out" 2>&1
check "the generated map holds nothing out of range" 0 "$?"

# The relay connects its ports to the devices it was given. Its ports are found by name:
# one client "NoteRelay" with "in" and "out 1".."out 4", or (the RtMidi backend) a client
# per port, "NoteRelay In:in" and "NoteRelay Out 1:out"; whatever it did not connect is
# connected here.
relay_in=""
relay_out=""
find_relay_ports() {
    relay_in=$(first_port 'NoteRelay:in' 'NoteRelay In:in') &&
        relay_out=$(first_port 'NoteRelay:out 1' 'NoteRelay Out 1:out')
}
relay_started_or_ended() {
    grep -qs '^relaying' "$tmp/relay-notemap.out" || ! kill -0 "$relay_pid" 2>/dev/null
}
measure_relay() {
    start_probe relay
    "$notemap" relay "$map" --in ft-relay-send:out --out ft-relay-recv:in \
        >"$tmp/relay-notemap.out" 2>"$tmp/relay-notemap.err" &
    relay_pid=$!
    wait_until "$tmp/relay-notemap.out" "no '^relaying'" relay_started_or_ended
    if ! kill -0 "$relay_pid" 2>/dev/null; then
        # Nothing will connect the probe: it is stopped rather than left to time out.
        echo "FAIL: notemap relay ended at its start; its stderr:" >&2
        cat "$tmp/relay-notemap.err" >&2
        failures=$((failures + 1))
        kill -TERM "$probe_pid" 2>/dev/null
    elif wait_until "$tmp/relay-notemap.out" "the relay's ports in jack_lsp" find_relay_ports; then
        ensure_connected ft-relay-send:out "$relay_in"
        ensure_connected "$relay_out" ft-relay-recv:in
    fi
    finish_probe
    stop "$relay_pid"
    relay_pid=""
}
measure relay
check "through the relay every note arrives once and groups keep their order (frame_probe's exit code)" \
    0 "$probe_code"

# --- The figures, and the relay held to them ----------------------------------------
echo "frame timing: latency in frames (arrived - sent) at $rate Hz, $period-frame periods;" \
    "$count groups on channels ${channels[*]}, seed $seed"
echo "through jack_thru (baseline L = $latency):"
figures thru thru
echo "through notemap relay (expected L, L+5 ms, L+20 ms, each +-1 frame):"
figures relay relay
if [ "$overran_relay" = 1 ]; then
    echo "note: the relay's frames are not held to (xruns in every run)" >&2
elif [ "$report_only" != 1 ]; then
    for i in "${!channels[@]}"; do
        c=${channels[i]}
        want=$((latency + delays_ms[i] * rate / 1000))
        got_min=$(field relay "$c" min)
        got_max=$(field relay "$c" max)
        verdict="min=$got_min max=$got_max"
        if [ -n "$got_min" ] && [ "$got_min" -ge $((want - 1)) ] && [ "$got_max" -le $((want + 1)) ]; then
            verdict="within $((want - 1))..$((want + 1))"
        fi
        check "through the relay channel $c (+${delays_ms[i]} ms) lands $want frames late, +-1" \
            "within $((want - 1))..$((want + 1))" "$verdict"
    done
fi

if [ -n "${FRAME_TIMING_KEEP:-}" ]; then
    mkdir -p "$FRAME_TIMING_KEEP" && cp "$tmp"/* "$FRAME_TIMING_KEEP"/
fi
if [ "$report_only" = 1 ]; then
    if [ -z "$(field relay "${channels[0]}" n)" ]; then
        echo "FAIL: the relay run measured nothing:" >&2
        cat "$tmp/relay.err" >&2
        exit 1
    fi
    echo "frame_timing: report only, the figures above are not checked ($failures check(s) failed)"
    exit 0
fi
finish frame_timing
