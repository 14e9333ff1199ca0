#!/usr/bin/env bash
# check_layout.sh ROOT: the layers of the tree, checked on every quoted #include and
# every Qt header. Each folder may include only the folders listed for it; the
# libraries below the Qt line (maps/, relay/midi/, relay/engine/, relay/session/) and
# notemap never see Qt, and only relay/midi/ sees libjack's and RtMidi's headers. NoteGrid
# includes nothing of the engine's: it listens through relay/midi/ and reads NoteRelay's
# settings file through relay/session/.
# Prints each offending line and exits 1 when there is one.
set -euo pipefail
root="${1:?usage: check_layout.sh ROOT}"
cd "$root"

# folder|what it may include (quoted paths, by their first folders)|whether Qt is allowed
layers=(
    "maps|maps|no"
    "relay/midi|relay/midi|no"
    "relay/engine|maps relay/midi relay/engine|no"
    "relay/session|maps relay/midi relay/engine relay/session|no"
    "tools/notemap|maps relay/midi relay/engine relay/session tools/notemap version.h|no"
    "ui|maps ui version.h|yes"
    "relay/app|maps relay/midi relay/engine relay/session relay/app ui|yes"
    "editor|maps relay/midi relay/session editor ui|yes"
)

bad=0
for layer in "${layers[@]}"; do
    IFS='|' read -r dir allowed qt <<<"$layer"
    [ -d "$dir" ] || { echo "check_layout.sh: no folder $dir" >&2; exit 2; }
    while IFS= read -r hit; do
        file="${hit%%:*}"
        rest="${hit#*:}"
        line="${rest%%:*}"
        text="${rest#*:}"
        if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            included="${BASH_REMATCH[1]}"
            ok=0
            for prefix in $allowed; do
                if [ "$included" = "$prefix" ] || [[ "$included" == "$prefix"/* ]]; then ok=1; fi
            done
            if [ $ok -eq 0 ]; then
                echo "$file:$line: $dir/ may not include \"$included\" (allowed: $allowed)"
                bad=1
            fi
        elif [ "$dir" != relay/midi ] && [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(jack/[^>]*|RtMidi\.h|rtmidi/[^>]*)\> ]]; then
            echo "$file:$line: only relay/midi/ talks to the MIDI libraries: <${BASH_REMATCH[1]}>"
            bad=1
        elif [ "$qt" = no ] && [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|qt[a-z]*/[^>]*)\> ]]; then
            echo "$file:$line: $dir/ is below the Qt line: <${BASH_REMATCH[1]}>"
            bad=1
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include' "$dir")
done
exit $bad
