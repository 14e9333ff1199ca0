#!/bin/sh
# Runs `notemap play` on every scenario folder and compares what it prints.
# A scenario folder holds map.map (the map; a folder named map.map is made when the
# scenario is named unreadable_*), events (a file argument) or stdin (fed on standard
# input), expected (stdout), expected_err (stderr), expected_code (exit code; 0
# when missing) and args (more arguments after the files, split at blanks).
# Usage: run_scenarios.sh NOTEMAP SCENARIOS_DIR
# NOTEMAP_RUNNER, when set, runs the program (wine for a Windows notemap.exe).
set -u
runner=${NOTEMAP_RUNNER:-}
# Absolute paths: each scenario runs in a folder of its own.
notemap=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scenarios=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failed=0
for dir in "$scenarios"/*/; do
    name=$(basename "$dir")
    run="$work/$name"
    mkdir -p "$run"
    cp -R "$dir". "$run"/
    case $name in unreadable_*) mkdir "$run/map.map" ;; esac
    args=
    [ -f "$run/args" ] && args=$(cat "$run/args")
    # $args unquoted: split into words.
    if [ -f "$run/stdin" ]; then
        (cd "$run" && $runner "$notemap" play map.map $args <stdin >out 2>err)
    else
        (cd "$run" && $runner "$notemap" play map.map events $args >out 2>err </dev/null)
    fi
    code=$?
    want_code=0
    [ -f "$run/expected_code" ] && want_code=$(cat "$run/expected_code")
    [ -f "$run/expected" ] || : >"$run/expected"
    [ -f "$run/expected_err" ] || : >"$run/expected_err"
    if [ "$code" -eq "$want_code" ] && cmp -s "$run/out" "$run/expected" &&
        cmp -s "$run/err" "$run/expected_err"; then
        echo "ok   $name"
    else
        echo "FAIL $name (exit $code, expected $want_code)"
        diff "$run/expected" "$run/out" | sed 's/^/  stdout: /'
        diff "$run/expected_err" "$run/err" | sed 's/^/  stderr: /'
        failed=1
    fi
done
exit $failed
