#!/bin/sh
# Runs the same notemap commands with the Linux build and with the Windows build under
# Wine, each in a fresh folder of its own, and compares byte for byte what they print
# on stdout and stderr, their exit codes and every file they leave.
# Usage: compare_notemap.sh LINUX_NOTEMAP WINDOWS_NOTEMAP_EXE
set -u
linux=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
windows=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
scenarios="$here/../tools/notemap/scenarios"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failed=0

# A map with values outside the column ranges, and events for `play`.
make_inputs() {
    printf '[Col 1, Chan0]\r\n60=500\r\n[Col 5, Chan3]\r\n7=-1\r\n[Other]\r\nkey=1\r\n' >"$1/odd.map"
    cp "$scenarios/trio_order/map.map" "$1/trio.map"
    cp "$scenarios/trio_order/events" "$1/trio.events"
    cp "$scenarios/delayed_note/map.map" "$1/delayed.map"
    cp "$scenarios/delayed_note/stdin" "$1/delayed.stdin"
    printf '0 90 3C 64\r\n5 90 3C\r\n' >"$1/bad.events"
    cp "$1/odd.map" "$1/曲.map"
}

# compare NAME [STDIN_FILE] -- ARGS...: runs `notemap ARGS` in both folders.
n=0
compare() {
    name=$1
    input=/dev/null
    shift
    if [ "$1" != "--" ]; then input=$1; shift; fi
    shift
    n=$((n + 1))
    for side in linux windows; do
        dir="$work/$n/$side"
        mkdir -p "$dir"
        make_inputs "$dir"
        in=$input
        case $in in /dev/null) ;; *) in="$dir/$input" ;; esac
        if [ $side = linux ]; then
            (cd "$dir" && "$linux" "$@" <"$in" >"$work/$n/$side.out" 2>"$work/$n/$side.err")
        else
            (cd "$dir" && wine "$windows" "$@" <"$in" >"$work/$n/$side.out" 2>"$work/$n/$side.err")
        fi
        echo $? >"$work/$n/$side.code"
    done
    if cmp -s "$work/$n/linux.out" "$work/$n/windows.out" &&
        cmp -s "$work/$n/linux.err" "$work/$n/windows.err" &&
        cmp -s "$work/$n/linux.code" "$work/$n/windows.code" &&
        diff -r "$work/$n/linux" "$work/$n/windows" >/dev/null; then
        echo "same $name (exit $(cat "$work/$n/linux.code"))"
    else
        echo "DIFF $name"
        for f in out err code; do
            cmp -s "$work/$n/linux.$f" "$work/$n/windows.$f" ||
                { echo "  $f differs:"; diff "$work/$n/linux.$f" "$work/$n/windows.$f" | cat -A | head -5; }
        done
        diff -r "$work/$n/linux" "$work/$n/windows" | head -5
        failed=1
    fi
}

compare "new" -- new song
compare "new over an existing map" -- new odd
compare "new --force over an existing map" -- new odd.txt --force
compare "new with a non-ASCII name" -- new "歌"
compare "new into a missing folder" -- new no/such/song
compare "show" -- show odd
compare "show all channels" -- show trio.map --channel all
compare "show a bad channel" -- show odd --channel 17
compare "show a missing map" -- show nothing
compare "show a non-ASCII name" -- show "曲" --channel 4
compare "check in range" -- check trio
compare "check out of range" -- check odd
compare "play from a file" -- play trio.map trio.events
compare "play from stdin" delayed.stdin -- play delayed.map
compare "play a bad line" -- play trio.map bad.events
compare "play a missing map" -- play nothing.map trio.events
compare "play a non-ASCII map" -- play "曲" trio.events
compare "play a map set with a non-ASCII map" -- play trio.map trio.events --set "曲.map,trio.map" --switch-channel 16
compare "play a map set with a missing non-ASCII map" -- play trio.map trio.events --set "無.map" --switch-channel 16
compare "unknown command" -- frobnicate
compare "help" -- --help

# Windows only, with Wine's sound driver off (no MIDI devices): WinMM has no virtual
# output, so device -1 is listed as not available and relay refuses it.
expect() {
    if [ "$2" = "$3" ]; then echo "ok   $1"; else
        echo "FAIL $1"; printf '  expected: %s\n  got:      %s\n' "$2" "$3"; failed=1
    fi
}
nodevices="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winealsa.drv=d"
expect "devices: output -1 not available" "MIDI API: winmm
Inputs:
Outputs:
  -1  NoteRelay (virtual output): not available, WinMM has no virtual ports" \
    "$(cd "$work" && WINEDLLOVERRIDES=$nodevices wine "$windows" devices 2>&1)"
expect "relay refuses output -1" "notemap: relay: output device -1 (NoteRelay's virtual output) \
is not available: winmm has no virtual ports; name output devices with --out (see notemap devices)
exit 2" \
    "$(cd "$work" && make_inputs "$work" && WINEDLLOVERRIDES=$nodevices wine "$windows" relay trio 2>&1; echo "exit $?")"
exit $failed
