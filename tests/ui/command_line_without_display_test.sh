#!/usr/bin/env bash
# command_line_without_display_test.sh NOTERELAY NOTEGRID VERSION
# --help and --version answer where no window can open (no X, no Wayland, the xcb
# platform that aborts without one), as a packaging script or a terminal on a server
# asks them; the programs do not try to start their windows for it.
set -u
relay=$1 grid=$2 version=$3
. "$(dirname "$0")/../support/jack/e2e_lib.sh"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# run PROGRAM ARGS...: runs it without a display; stdout in $tmp/out, stderr in
# $tmp/err, the exit code in $code.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp" \
        timeout 20 "$@" >"$tmp/out" 2>"$tmp/err"
    code=$?
}

for program in "$relay" "$grid"; do
    name=$(basename "$program")
    # the options, then the first line printed
    usage="Usage: $name [options]$([ "$name" = NoteGrid ] && echo ' [map]')"
    while IFS='|' read -r option first; do
        # shellcheck disable=SC2086 # the options are words
        run "$program" $option
        check "$name $option: exit code 0" 0 "$code"
        check "$name $option: the answer" "$first" "$(head -n 1 "$tmp/out" | sed "s|^Usage: .*/|Usage: |")"
        check "$name $option: nothing on stderr" "" "$(cat "$tmp/err")"
    done <<ROWS
--version|$name $version
-v|$name $version
--help|$usage
-h|$usage
--help-all|$usage
-platform xcb --version|$name $version
ROWS
done

finish "--help and --version without a display"
