#!/bin/sh
# Starts NoteRelay.exe and NoteGrid.exe under Wine on Wine's own windows platform (the
# one a Windows user gets), on a virtual display of their own: each must show its main
# window, and end cleanly when Windows asks it to (WM_CLOSE, as taskkill sends it):
# exit code 0, and NoteRelay's settings saved in %APPDATA%\Ormel.
# Usage: start_programs.sh NOTERELAY_EXE NOTEGRID_EXE
# (WINEPREFIX, and WINEPATH to Qt's DLLs, as scripts/test-windows sets them)
set -u
work=$(mktemp -d)
xvfb=""
cleanup() {
    # The Wine session of this display ends with it.
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
failed=0
fail() {
    echo "start_programs: FAILED: $*" >&2
    failed=1
}

# A display of its own; Xvfb names the free one it took.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY
unset WINEQT_QPA_PLATFORM QT_QPA_PLATFORM
# A Wine session started without a display (the tests before this one) keeps its
# desktop without one: the windows of programs started in it are never shown. A new
# session starts with this display.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

# Settings of a user who has chosen no devices (Wine has no MIDI devices here), so that
# NoteRelay starts straight into its window; the file is rewritten when it ends.
appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
settings_dir=$(winepath -u "$appdata\\Ormel" 2>/dev/null)
mkdir -p "$settings_dir"
printf '[MidiInDevices]\r\nMidiPortIn1=-1\r\n[MidiOutDevices]\r\nMidiPortOut1=-2\r\nMidiPortOut2=-2\r\nMidiPortOut3=-2\r\nMidiPortOut4=-2\r\n' \
    >"$settings_dir/MidiPortSettings.ini"
touch -d '1 minute ago' "$settings_dir/MidiPortSettings.ini"

# run EXE TITLE: starts it, waits for a window whose title matches TITLE, closes it.
run() {
    exe=$1
    title=$2
    name=$(basename "$exe")
    wine "$exe" >"$work/$name.log" 2>&1 &
    pid=$!
    if ! timeout 90 xdotool search --sync --onlyvisible --name "$title" >"$work/$name.window"; then
        fail "$name showed no window named /$title/"
        cat "$work/$name.log" >&2
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    echo "start_programs: $name shows its window: $(xdotool getwindowname "$(head -1 "$work/$name.window")")"
    wine taskkill /im "$name" >/dev/null 2>&1
    code=0
    wait "$pid" || code=$?
    if [ "$code" -ne 0 ]; then
        fail "$name ended with exit code $code"
        cat "$work/$name.log" >&2
    fi
}

run "$1" "^Ormel Mapper"
if [ ! "$settings_dir/MidiPortSettings.ini" -nt "$work/display" ]; then
    fail "NoteRelay did not save its settings when it ended"
fi
run "$2" "^Ormel Note Grid"

[ "$failed" -eq 0 ] && echo "start_programs: both programs started, showed their windows and ended cleanly"
exit "$failed"
