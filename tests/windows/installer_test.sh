#!/bin/sh
# Installs NoteRelay's Windows installer under Wine silently (/S), as a deployment does;
# checks what it put where (the three programs, Qt's DLLs and plugins beside them,
# Start menu entries, an uninstaller), runs notemap.exe and NoteRelay.exe --version
# from the installed folder with nothing else on the DLL path, uninstalls silently and
# checks that the folder is gone; and that the zip holds the same programs and DLLs.
# Usage: installer_test.sh INSTALLER_EXE ZIP   (WINEPREFIX as scripts/test-windows sets it)
set -u
installer=$1
zip=$2
failed=0
fail() {
    echo "installer_test: FAILED: $*" >&2
    failed=1
}
unset WINEPATH  # the installed programs must find all they need beside themselves
version=$(basename "$installer" | sed 's/^NoteRelay-\(.*\)-win64\.exe$/\1/')
echo "installer_test: $(basename "$installer"), $(du -k "$installer" | cut -f1) KiB;" \
    "$(basename "$zip"), $(du -k "$zip" | cut -f1) KiB"

wine "$installer" /S >/dev/null 2>&1 || fail "the installer ended with exit code $?"
folder=$(winepath -u 'C:\Program Files\NoteRelay' 2>/dev/null)
needed="notemap.exe NoteRelay.exe NoteGrid.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
        platforms/qwindows.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
        Uninstall.exe"
for f in $needed; do
    [ -f "$folder/$f" ] || fail "not installed: $f"
done
for program in NoteRelay NoteGrid; do
    find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name "$program.lnk" | grep -q . ||
        fail "no Start menu entry for $program"
done

out=$(wine "$folder/notemap.exe" --version 2>&1 | tr -d '\r')
[ "$out" = "notemap $version" ] || fail "installed notemap.exe --version said: $out"
out=$(wine "$folder/NoteRelay.exe" --version 2>&1 | tr -d '\r')
[ "$out" = "NoteRelay $version" ] || fail "installed NoteRelay.exe --version said: $out"

wine "$folder/Uninstall.exe" /S >/dev/null 2>&1
# The uninstaller copies itself elsewhere and returns at once: wait for it.
for _ in $(seq 120); do
    [ -e "$folder" ] || break
    sleep 0.5
done
[ -e "$folder" ] && fail "still there after uninstalling: $(cd "$folder" && find . | head -5)"
find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'NoteRelay.lnk' | grep -q . &&
    fail "the Start menu entry is still there after uninstalling"

listing=$(cmake -E tar tf "$zip")
for f in notemap.exe NoteRelay.exe NoteGrid.exe Qt6Core.dll platforms/qwindows.dll \
         libstdc++-6.dll; do
    echo "$listing" | grep -qx "$f" || fail "not in the zip: $f"
done

[ "$failed" -eq 0 ] && echo "installer_test: installed, ran and uninstalled under Wine"
exit "$failed"
