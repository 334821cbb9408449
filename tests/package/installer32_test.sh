#!/usr/bin/env bash
# The 32-bit installer as a user meets it, under the 32-bit Windows runner (this kernel
# runs no 32-bit code; the runner emulates it), in a 32-bit Wine session of its own:
#   installer32_test.sh RUNNER32 DIST VERSION WORK_DIR
# It is installed silently into a folder of the script's choice: the files, the Apps
# list entry, the plug-in folder of the profile and the extensions the program opens
# are checked, and no type that had no default program gets one. The installed
# program is started with a GIF from another folder and must open it; the silent
# uninstall, while it runs, closes it and leaves no file and none of the entries.
# Without the runner the test is skipped (exit code 77).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$here/../../tools/wine/run.sh"
session="$here/../../tools/wine/session.sh"
usage="usage: installer32_test.sh RUNNER32 DIST VERSION WORK_DIR"
runner=${1:?$usage}
dist=${2:?$usage}
version=${3:?$usage}
work=${4:?$usage}
dist=$(realpath "$dist")
rm -rf "$work"
mkdir -p "$work/elsewhere"
work=$(cd "$work" && pwd)
setup32="$dist/milaro-$version-win32-setup.exe"
stage32="$dist/milaro-$version-win32"
[ -e "$setup32" ] && [ -e "$stage32/milaro.exe" ] || { echo "FAIL: the 32-bit installer was not made"; exit 1; }

# The session's home is kept beside the work folder: the runner keeps its 32-bit
# prefix template next to it, made once.
home="$(dirname "$work")/wine-installer32"
rc=0
"$session" start "$home" --i686 "$runner" || rc=$?
[ $rc -ne 77 ] || exit 77
[ $rc -eq 0 ] || { echo "FAIL: the 32-bit Wine session did not start"; exit 1; }
export DISPLAY
DISPLAY=$(cat "$home/display")
source "$here/installer_checks.sh"
cleanup() {
  wine_run taskkill /f /im milaro.exe >/dev/null 2>&1 || true
  "$session" stop "$home" || true
}
trap cleanup EXIT

haskey "$uninst" && { echo "FAIL: Milaro is installed before the test"; exit 1; }
for e in "${extensions[@]}"; do
  ! has_default "$classes\\$e" || { echo "FAIL: $e has a default program before the test"; exit 1; }
done

# -- The install.
inst="$work/Install Folder/Milaro"
winst=$(winpath "$inst")
batch "\"$(winpath "$setup32")\" /S /D=$winst" || { cat "$work/step.log"; fail "the install failed"; }
[ -f "$inst/milaro.exe" ] || { echo "FAIL: nothing installed in $inst"; exit 1; }
same_files "$stage32" "$inst" uninstall.exe
expect_value "$uninst" DisplayVersion "$version"
expect_value "$uninst" InstallLocation "$winst"
expect_value "$uninst" QuietUninstallString "\"$winst\\uninstall.exe\" /S"
expect_value "$profile\\Settings" SPIDir "$winst\\spi"
expect_value "$classes\\$progid\\shell\\open\\command" "" "\"$winst\\milaro.exe\" \"%1\""
expect_registered
for e in "${extensions[@]}"; do
  if has_default "$classes\\$e"; then fail "the install made a default program for $e, which had none"; fi
done

# -- The installed program with a GIF, started as the open verb starts it, from
# another folder: its window names the picture.
picture="$work/Installed Picture.gif"
convert -size 160x90 xc:'#ff00ff' "$picture"
wpicture=$(winpath "$picture")
expected=" Milaro [$(printf '%s' "$wpicture" | tr '[:upper:]' '[:lower:]')]"
(cd "$work/elsewhere" && MILARO_WINE_TIMEOUT=600 exec "$run" "$home" "$inst/milaro.exe" "$wpicture") >"$work/running.log" 2>&1 &
running=$!
window=
find_viewer() { window=$(xdotool search --name '^ Milaro \[' 2>/dev/null | sed -n 1p) && [ -n "$window" ]; }
viewer_gone() { ! xdotool search --name '^ Milaro' >/dev/null 2>&1; }
if until_true 180 find_viewer; then
  title=$(xdotool getwindowname "$window")
  [ "$title" = "$expected" ] || fail "the viewer's title is '$title', expected '$expected'"
else
  fail "no viewer window with the GIF appeared: $(cat "$work/running.log")"
fi

# -- The silent uninstall while it runs: it is closed, and nothing is left.
batch "$(regval "$uninst" QuietUninstallString)" || { cat "$work/step.log"; fail "the uninstall did not start"; }
until_true 180 no_key "$uninst" || fail "the uninstall did not finish (its entry is still there)"
if viewer_gone; then
  wait "$running" || true
else
  fail "the uninstall left the installed program running"
fi
[ ! -e "$inst" ] || fail "the uninstall left $(find "$inst" | tr '\n' ' ')"
expect_unregistered
if regval "$profile\\Settings" SPIDir >/dev/null; then fail "the uninstall left the installer's plug-in folder setting"; fi

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
echo PASS
