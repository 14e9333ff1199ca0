#!/usr/bin/env bash
# bench/soak.sh [SECONDS] [SEED] [BUILD]: a scripted evening through `notemap relay` on a
# JACK server of its own (tests/support/jack/with_jack.sh), 4 slots, a map set of four maps
# switched by program changes, delays, a split, the sustain pedal and pitch bends
# (bench/soak_evening.cpp makes it, bench/soak_player.cpp writes and plays it). `notemap
# play` on the same events is the reference of what each slot must send; a second reader
# connected straight to the keyboard port shows what the server itself lost. The engine
# alone, in periods without a server, sends exactly the reference for this evening
# (tests/relay/engine/engine_evening_test; NR_EVENING_SECONDS and NR_EVENING_SEED for this one):
# what differs here came through JACK. Prints, per slot and in all: expected, received,
# lost, extra, and the notes left sounding; and the direct reader's losses.
# SECONDS defaults to 1200 (20 minutes), SEED to 1, BUILD to build/test.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-1200}
seed=${2:-1}
build=${3:-$root/build/test}

if [ -z "${JACK_SERVER_PID:-}" ]; then
    exec "$root/tests/support/jack/with_jack.sh" "$0" "$seconds" "$seed" "$build"
fi

notemap=$build/tools/notemap/notemap
player=$build/bench/soak_player
dir=$(mktemp -d)
# Kept when anything went missing, for a look at what.
trap '[ "${keep:-}" = 1 ] && echo "kept: $dir" || rm -rf "$dir"' EXIT

"$player" prepare "$dir" "$seconds" "$seed"
set_list="$dir/a.map,$dir/b.map,$dir/c.map,$dir/d.map"
"$notemap" play "$dir/a.map" "$dir/evening.events" --set "$set_list" --switch-channel 16 \
    | awk '{print $2, $3, $4, $5}' >"$dir/expected"

# The relay's input is the player's keyboard port, which must exist first: the player
# waits for its connections half a second, so the relay is started as it comes up.
"$player" play "$dir/evening.events" "$dir" --to NoteRelay:in --from-prefix "" \
    >"$dir/player.out" 2>"$dir/player.err" &
player_pid=$!
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -q '^soak_player:keys$' && break
    sleep 0.1
done
"$notemap" relay "$dir/a.map" --in soak_player:keys \
    --out soak_player-recv:slot1,soak_player-recv:slot2,soak_player-recv:slot3,soak_player-recv:slot4 \
    --set "$set_list" --switch-channel 16 >"$dir/relay.out" 2>"$dir/relay.err" &
relay_pid=$!
wait "$player_pid"
kill -TERM "$relay_pid"
wait "$relay_pid"

echo "player: $(cat "$dir/player.out")"
grep '^trouble' "$dir/relay.out" || echo "relay: no trouble reported"
sent=$(sed -n 's/.*sent=\([0-9]*\).*/\1/p' "$dir/player.out")
direct=$(sed -n 's/.*direct=\([0-9]*\).*/\1/p' "$dir/player.out")
echo "direct reader: sent $sent, received $direct, lost $((sent - direct))"

total_expected=0 total_got=0 total_lost=0 total_extra=0 total_hanging=0
for slot in 1 2 3 4; do
    awk -v s="$slot" '$1 == s {print $2, $3, $4}' "$dir/expected" | sort >"$dir/e$slot"
    sort "$dir/slot$slot.got" >"$dir/g$slot"
    e=$(wc -l <"$dir/e$slot")
    g=$(wc -l <"$dir/g$slot")
    lost=$(comm -23 "$dir/e$slot" "$dir/g$slot" | wc -l)
    extra=$(comm -13 "$dir/e$slot" "$dir/g$slot" | wc -l)
    # Notes left sounding: per channel and note, note-ons minus note-offs received.
    hanging=$(awk '{
        kind = substr($1, 1, 1); key = substr($1, 2, 1) " " $2
        if (kind == "9" && $3 != "00") held[key]++
        else if (kind == "8" || kind == "9") held[key]--
    } END { n = 0; for (k in held) if (held[k] > 0) n += held[k]; print n }' "$dir/slot$slot.got")
    echo "slot $slot: expected $e, received $g, lost $lost, extra $extra, left sounding $hanging"
    total_expected=$((total_expected + e))
    total_got=$((total_got + g))
    total_lost=$((total_lost + lost))
    total_extra=$((total_extra + extra))
    total_hanging=$((total_hanging + hanging))
done
[ $((total_lost + total_extra + total_hanging + sent - direct)) -gt 0 ] && keep=1
echo "all slots: expected $total_expected, received $total_got, lost $total_lost, extra $total_extra, left sounding $total_hanging"
