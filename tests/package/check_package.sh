#!/usr/bin/env bash
# check_package.sh DEB BUILD_DIR: unpacks the Debian package into a scratch folder
# (dpkg-deb -x, nothing is installed) and checks it there as a desktop would use it:
# every file in its place, the programs answer --version with the package's version,
# the menu entries, the metainfo and the manual page validate, and nothing installed
# points into BUILD_DIR, the build it was made from, or into the source tree.
set -u
deb=$1
build=$2
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$source_root/tests/support/jack/e2e_lib.sh"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
if ! dpkg-deb -x "$deb" "$tmp/root"; then
    echo "FAIL: dpkg-deb cannot unpack $deb" >&2
    exit 1
fi
root="$tmp/root"
usr="$root/usr"
version="$(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
export QT_QPA_PLATFORM=offscreen
# As in a desktop session, so that Qt has nothing to warn about on stderr.
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- Files ------------------------------------------------------------------------
expected="usr/bin/NoteGrid
usr/bin/NoteRelay
usr/bin/notemap
usr/share/applications/org.ormel.NoteGrid.desktop
usr/share/applications/org.ormel.NoteRelay.desktop
usr/share/icons/hicolor/256x256/apps/org.ormel.NoteGrid.png
usr/share/icons/hicolor/256x256/apps/org.ormel.NoteRelay.png
usr/share/icons/hicolor/scalable/apps/org.ormel.NoteGrid.svg
usr/share/icons/hicolor/scalable/apps/org.ormel.NoteRelay.svg
usr/share/man/man1/notemap.1.gz
usr/share/metainfo/org.ormel.NoteGrid.metainfo.xml
usr/share/metainfo/org.ormel.NoteRelay.metainfo.xml
usr/share/mime/packages/org.ormel.NoteGrid.xml"
check "the package holds exactly the programs and their desktop files" "$expected" \
    "$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
check "the package is named noterelay" "noterelay" "$(dpkg-deb -f "$deb" Package)"
check "its dependencies come from the binaries (Qt Widgets, RtMidi, the C++ library)" "ok" \
    "$(grep -q 'libqt6widgets6' <<<"$depends" && grep -q 'librtmidi' <<<"$depends" &&
        grep -q 'libstdc++6' <<<"$depends" && echo ok)"

# --- Programs -----------------------------------------------------------------------
for program in notemap NoteRelay NoteGrid; do
    out="$("$usr/bin/$program" --version 2>"$tmp/err")"
    code=$?
    check "$program --version: exit code 0" 0 "$code"
    check "$program --version: its name and the package's version" "$program $version" "$out"
    check "$program --version: nothing on stderr" "" "$(cat "$tmp/err")"
    check "$program looks up nothing in a build's folder (RPATH/RUNPATH)" "" \
        "$(readelf -d "$usr/bin/$program" | grep -E 'RPATH|RUNPATH')"
done
check "no installed file names the build or the source tree" "" \
    "$(grep -rlF -e "$build" -e "$source_root" "$root" 2>/dev/null)"

# --- Menu entries, icons, metainfo ----------------------------------------------------
for id in org.ormel.NoteRelay org.ormel.NoteGrid; do
    desktop="$usr/share/applications/$id.desktop"
    check "desktop-file-validate $id.desktop" "" "$(desktop-file-validate "$desktop" 2>&1)"
    exe="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
    check "$id.desktop starts an installed program" "ok" "$([ -x "$usr/bin/$exe" ] && echo ok)"
    check "$id.desktop names its icon" "$id" "$(sed -n 's/^Icon=//p' "$desktop")"
    check "$id.desktop: category" "AudioVideo;Audio;Midi;" "$(sed -n 's/^Categories=//p' "$desktop")"
    # Width and height, big-endian at bytes 16-23 of a PNG.
    check "$id.png is 256 x 256" "256 256" "$(od -An -tu1 -j16 -N8 \
        "$usr/share/icons/hicolor/256x256/apps/$id.png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')"
    metainfo="$usr/share/metainfo/$id.metainfo.xml"
    appstreamcli validate --no-net "$metainfo" >"$tmp/validate" 2>&1
    code=$?
    [ "$code" -eq 0 ] || cat "$tmp/validate" >&2
    check "appstreamcli validate --no-net $id.metainfo.xml: exit code 0" 0 "$code"
    check "$id.metainfo.xml carries the package's version" "ok" \
        "$(grep -q "<release version=\"$version\"" "$metainfo" && echo ok)"
    check "$id.metainfo.xml launches $id.desktop" "ok" \
        "$(grep -q "<launchable type=\"desktop-id\">$id.desktop<" "$metainfo" && echo ok)"
done
check "NoteGrid's menu entry opens .map files" "NoteGrid %f|application/x-ormel-map;" \
    "$(sed -n 's/^Exec=//p' "$usr/share/applications/org.ormel.NoteGrid.desktop")|$(
        sed -n 's/^MimeType=//p' "$usr/share/applications/org.ormel.NoteGrid.desktop")"
check "the .map file type is what the menu entry names" "ok" \
    "$(grep -q '<mime-type type="application/x-ormel-map">' \
        "$usr/share/mime/packages/org.ormel.NoteGrid.xml" &&
        grep -q '<glob pattern="\*.map"/>' "$usr/share/mime/packages/org.ormel.NoteGrid.xml" &&
        echo ok)"

# --- Manual page ----------------------------------------------------------------------
page="$(MANWIDTH=80 man -l "$usr/share/man/man1/notemap.1.gz" 2>"$tmp/man.err")"
code=$?
check "man -l notemap.1.gz: exit code 0" 0 "$code"
check "man -l notemap.1.gz: no warnings" "" "$(cat "$tmp/man.err")"
check "notemap.1 is named" "ok" "$(grep -q 'notemap - NoteRelay maps' <<<"$page" && echo ok)"
check "notemap.1 carries the package's version" "ok" \
    "$(grep -q "NoteRelay $version" <<<"$page" && echo ok)"
# Every command that --help lists has its entry in the manual page.
for command in $("$usr/bin/notemap" --help | awk '/^Commands:/ { on = 1; next }
        on && /^  [a-z]/ { print $1 }'); do
    check "notemap.1 describes the command '$command'" "ok" \
        "$(grep -qE "^ {7}$command( |$)" <<<"$page" && echo ok)"
done

finish "package $(basename "$deb")"
