#!/usr/bin/env bash
# midi_probe_test.sh MIDI_PROBE -- run under with_jack.sh.
# The probe program that the shell end-to-end tests build on: one probe records, another
# sends from its argument list and from stdin; what arrives is printed in order, with
# the times of sending and arriving when asked.
set -u
probe=$1
. "$(dirname "$0")/e2e_lib.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$probe" --client rec --in in --count 5 --timeout 20 >"$tmp/got" 2>"$tmp/rec.err" &
rec=$!
wait_ready "$tmp/rec.err"

"$probe" --client list --out out --to rec-in:in --send "90 3C 64; c0 05 ;F8"
check "sender exit code" 0 "$?"
printf '%s\n' "wait 20" "80 3C 00" "" "E0 00 40" | "$probe" --client lines --out out --to rec-in:in --send -
check "stdin sender exit code" 0 "$?"

wait "$rec"
check "recorder exit code once --count messages arrived" 0 "$?"
check "messages arrive in order, each with its own length" \
"90 3C 64
C0 05
F8
80 3C 00
E0 00 40" "$(cat "$tmp/got")"

# --times: the steady clock's nanoseconds before each message, when it was sent by a
# probe that only sends and when it arrived at a recorder; never earlier than sent.
"$probe" --client trec --in in --times --count 2 --timeout 20 >"$tmp/tgot" 2>"$tmp/trec.err" &
rec=$!
wait_ready "$tmp/trec.err"
"$probe" --client tsend --out out --to trec-in:in --send "90 3C 64;80 3C 00" --times >"$tmp/tsent"
wait "$rec"
check "--times: bytes as without it" "90 3C 64
80 3C 00|90 3C 64
80 3C 00" "$(cut -d' ' -f2- "$tmp/tsent")|$(cut -d' ' -f2- "$tmp/tgot")"
check "--times: each arrival at or after its send, in order" "ok" "$(paste -d' ' "$tmp/tsent" "$tmp/tgot" |
    awk '$1 ~ /^[0-9]+$/ && $5 >= $1 && $5 >= last { last = $5; n++ } END { print (n == 2 ? "ok" : "bad") }')"

"$probe" --client short --in in --count 1 --timeout 0.5 >/dev/null 2>&1
check "exit 1 when --count is not reached in time" 1 "$?"
"$probe" --client bad --out out --send "90 3C 644" >/dev/null 2>&1
check "exit 2 for a message that is not hex bytes" 2 "$?"
"$probe" --client bad --in in --from nobody:out >/dev/null 2>&1
check "exit 2 for a source that does not exist" 2 "$?"

finish midi_probe
