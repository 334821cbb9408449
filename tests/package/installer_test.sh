#!/usr/bin/env bash
# The installers as a user, or an administrator's script, meets them, under Wine:
#   installer_test.sh WINE_HOME DIST VERSION GENERATED NSI ICON ACCESS_LIST WORK_DIR
# DIST holds what tools/package.sh made (the installers and their staged folders),
# GENERATED the 64-bit installer's generated lists, NSI and ICON its script and icon
# (from which an installer of an older version is made for the upgrade), ACCESS_LIST
# the test's program that prints a folder's owner and access list.
# Neither installer nor the uninstaller asks for elevation. The 64-bit one refuses a
# folder that holds another program's files and writes nothing. It is installed
# silently into another folder (/S /D=), made beforehand where every user may change
# it: the folder is then the user's, changed by the user and the system alone; the
# files, the Start menu shortcut, the Apps list entry (its size that of the folder),
# the Open with entries and the plug-in folder of the profile are checked; a GIF is
# opened through the shell's Open with from another current folder and must be shown;
# a settings value set between an older version's install and the upgrade must be
# kept, the older version's retired plug-in must be gone and the user's own kept. The
# upgrade and the uninstall each run while the installed program runs: it must be
# closed and no file of it left. The silent uninstall must leave no file but the
# user's and none of the entries, and keep the profile and another program's entries.
# No extension that had no default program gets one, and nothing is written under
# HKEY_LOCAL_MACHINE. Then an install into the default folder and its uninstall. The
# 32-bit installer is listed and its files compared with its staged folder (it is
# installed under the 32-bit Windows runner by installer32_test.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$here/../../tools/wine/run.sh"
usage="usage: installer_test.sh WINE_HOME DIST VERSION GENERATED NSI ICON ACCESS_LIST WORK_DIR"
home=${1:?$usage}
dist=${2:?$usage}
version=${3:?$usage}
generated=${4:?$usage}
nsi=${5:?$usage}
icon=${6:?$usage}
access_list=${7:?$usage}
work=${8:?$usage}
dist=$(realpath "$dist") generated=$(realpath "$generated") nsi=$(realpath "$nsi") icon=$(realpath "$icon")
access_list=$(realpath "$access_list")
rm -rf "$work"
mkdir -p "$work/elsewhere"
work=$(cd "$work" && pwd)
export DISPLAY
DISPLAY=$(cat "$home/display")

setup64="$dist/milaro-$version-win64-setup.exe"
stage64="$dist/milaro-$version-win64"
setup32="$dist/milaro-$version-win32-setup.exe"
stage32="$dist/milaro-$version-win32"
for f in "$setup64" "$setup32" "$stage64/milaro.exe" "$stage32/milaro.exe"; do
  [ -e "$f" ] || { echo "FAIL: $f was not made"; exit 1; }
done

source "$here/installer_checks.sh"

local_app=$(wine_run cmd /c echo %LOCALAPPDATA% | tr -d '\r')
app_data=$(wine_run cmd /c echo %APPDATA% | tr -d '\r')
unix_of() { wine_run winepath -u "$1" 2>/dev/null | tr -d '\r'; }
shortcut=$(unix_of "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Milaro.lnk")
default_dir=$(unix_of "$local_app\\Programs\\Milaro")

# A fresh start: no profile, no earlier install; another program already offers TIFF
# pictures and is their default.
wine_run reg delete 'HKCU\Software\BRANTOVA' /f >/dev/null 2>&1 || true
no_key 'HKCU\Software\BRANTOVA' || { echo "FAIL: the profile could not be removed before the test"; exit 1; }
haskey "$uninst" && { echo "FAIL: Milaro is installed before the test"; exit 1; }
wine_run reg add "$classes\\.tif" /ve /d OtherViewer.tif /f >/dev/null
wine_run reg add "$classes\\.tif\\OpenWithProgids" /v OtherViewer.tif /d "" /f >/dev/null

# Every other type the program opens has no default program.
for e in "${extensions[@]}"; do
  [ "$e" = .tif ] || ! has_default "$classes\\$e" || { echo "FAIL: $e has a default program before the test"; exit 1; }
done
# What the machine's part of the registry holds before any install.
wine_run reg export 'HKLM\Software' "$(winpath "$work/machine-before.reg")" /y >/dev/null 2>>"$work/wine.log" ||
  { echo "FAIL: HKEY_LOCAL_MACHINE\Software could not be exported"; exit 1; }

viewer_gone() { ! xdotool search --name '^ Milaro' >/dev/null 2>&1; }
cleanup() {
  wine_run taskkill /f /im milaro.exe >/dev/null 2>&1 || true
  wine_run reg delete "$classes\\.tif" /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

# -- Neither installer nor the 64-bit one's uninstaller (checked once installed) asks
# for elevation: the system would otherwise ask for an administrator (and guesses so
# for a program named "setup" without a manifest that says).
for f in "$setup64" "$setup32"; do
  level=$(manifest_level "$f")
  [ "$level" = asInvoker ] || fail "$(basename "$f") asks to run as '$level', not as the user (asInvoker)"
done

# -- A folder that holds another program's files, one of them named as one of the
# installer's: refused with exit code 2, nothing written.
other="$work/Other Program"
mkdir -p "$other"
echo "the other program's" >"$other/README.txt"
echo "the other program" >"$other/other.exe"
rc=0
batch "\"$(winpath "$setup64")\" /S /D=$(winpath "$other")" || rc=$?
[ $rc -eq 2 ] || fail "the install into a folder of another program ended with $rc, expected 2: $(cat "$work/step.log")"
[ "$(files_of "$other" | tr '\n' ' ')" = "README.txt other.exe " ] || fail "the refused install changed $other: $(files_of "$other" | tr '\n' ' ')"
[ "$(cat "$other/README.txt")" = "the other program's" ] || fail "the refused install overwrote $other/README.txt"
no_key "$uninst" || fail "the refused install wrote the Apps list entry"
[ ! -e "$shortcut" ] || fail "the refused install made the Start menu shortcut"

# only_user_writes PATH: PATH belongs to the user, and only the user and the system
# (S-1-5-18) may change it: write, append, attributes, delete, its access list or owner.
only_user_writes() {
  local out user owner kind sid mask flags writers=" "
  if ! out=$(wine_run "$access_list" "$(winpath "$1")" 2>>"$work/wine.log" | tr -d '\r'); then
    fail "the access list of $1 could not be read"
    return
  fi
  user=$(sed -n 's/^user //p' <<<"$out")
  owner=$(sed -n 's/^owner //p' <<<"$out")
  [ -n "$user" ] && [ "$owner" = "$user" ] || fail "$1 belongs to '$owner', not to the user '$user'"
  while read -r kind sid mask flags; do
    [ "$kind" = allow ] && (( 16#$mask & 0x500d0156 )) || continue
    case "$sid" in
      "$user"|S-1-5-18) writers+="$sid " ;;
      *) fail "$1 lets $sid change it (access $mask, flags $flags)" ;;
    esac
  done <<<"$out"
  for sid in "$user" S-1-5-18; do
    [[ "$writers" == *" $sid "* ]] || fail "$1 does not let $sid change it: $out"
  done
}

# -- An older version, installed silently into a folder of the script's choice. It has
# a plug-in of its own that the new version no longer has.
make_older() {
  cp -r "$generated" "$work/older"
  mkdir -p "$work/retired"
  echo retired >"$work/retired/milaro-retired.sph"
  printf 'SetOutPath "$INSTDIR\\spi"\nFile "%s"\n' "$work/retired/milaro-retired.sph" >>"$work/older/install-files.nsh"
  sed -i '1a Delete "$INSTDIR\\spi\\milaro-retired.sph"' "$work/older/uninstall-files.nsh"
  makensis -V1 -INPUTCHARSET UTF8 -DVERSION=0.0.1 -DTARGET=win64 -DGENERATED="$work/older" -DICON="$icon" \
    -DOUTFILE="$work/milaro-0.0.1-win64-setup.exe" "$nsi" >"$work/makensis.log" 2>&1
}
make_older || { cat "$work/makensis.log"; echo "FAIL: the older installer was not made"; exit 1; }
# The folder was made beforehand, empty, where every user may change what is made (as
# in the root of a drive).
inst="$work/Install Folder/Milaro"
winst=$(winpath "$inst")
mkdir -p "$inst"
chmod 0777 "$inst"
batch "\"$(winpath "$work/milaro-0.0.1-win64-setup.exe")\" /S /D=$winst" || { cat "$work/step.log"; fail "the older install failed"; }
[ -f "$inst/milaro.exe" ] || { echo "FAIL: nothing installed in $inst"; exit 1; }
same_files "$stage64" "$inst" uninstall.exe spi/milaro-retired.sph
expect_value "$uninst" DisplayVersion 0.0.1
# Outside the user's profile: the folder and what is made in it are the user's alone.
for f in "$inst" "$inst/spi" "$inst/milaro.exe"; do only_user_writes "$f"; done
expect_value "$profile\\Settings" SPIDir "$winst\\spi"

# -- Open with: a GIF is opened as Explorer opens it when the user picks Milaro: the
# open verb's command line of the type the extension offers, with the file's path for
# %1, started by the command processor's start from another current folder. (Wine does
# not merge the user's classes into HKEY_CLASSES_ROOT, so its ShellExecute finds no
# per-user type.) The program finds its GIF plug-in through the profile's plug-in folder.
picture="$work/Shell Picture.gif"
convert -size 160x90 xc:'#ff00ff' "$picture"
wpicture=$(winpath "$picture")
expected=" Milaro [$(printf '%s' "$wpicture" | tr '[:upper:]' '[:lower:]')]"
offered=$(wine_run reg query "$classes\\.gif\\OpenWithProgids" 2>/dev/null | tr -d '\r' | sed -n 's/^    \([^ ]*\)    REG_NONE.*/\1/p')
[ "$offered" = "$progid" ] || fail ".gif offers '$offered' under Open with, expected $progid"
verb=$(regval "$classes\\$offered\\shell\\open\\command" "" || true)
[ "$verb" = "\"$winst\\milaro.exe\" \"%1\"" ] || fail "the open verb is '$verb'"
batch "cd /d $(winpath "$work/elsewhere")" "start \"\" ${verb//%1/$wpicture}" ||
  fail "the open verb did not start: $(cat "$work/step.log")"
find_viewer() { window=$(xdotool search --name '^ Milaro \[' 2>/dev/null | sed -n 1p) && [ -n "$window" ]; }
window=
if until_true 60 find_viewer; then
  title=$(xdotool getwindowname "$window")
  [ "$title" = "$expected" ] || fail "the viewer's title is '$title', expected '$expected'"
  shows_picture() {
    import -window "$window" "$work/window.png" 2>/dev/null &&
      grep -qi '#FF00FF' < <(convert "$work/window.png" -format %c histogram:info:-)
  }
  until_true 30 shows_picture || fail "the viewer does not show the GIF's colour"
else
  fail "no viewer window with the GIF appeared"
fi
wine_run taskkill /f /im milaro.exe >/dev/null 2>&1 || true
until_true 30 viewer_gone || fail "the viewer did not end"

# The user sets values of their own and adds a plug-in of their own; the older
# version's files are damaged and one is gone.
user_spi="$(winpath "$work")\\My Plug-ins"
echo "the user's" >"$inst/spi/user-plugin.spi"
wine_run reg add "$profile\\Settings" /v SPIDir /d "$user_spi" /f >/dev/null
wine_run reg add "$profile\\Recent File List" /v File1 /d 'C:\pictures\kept.png' /f >/dev/null
echo older >"$inst/README.txt"
rm -f "$inst/spi/milaro-gif.sph"

# start_installed DIR: the program installed in DIR, started from there as the Start
# menu does, with its window up.
running=
start_installed() {
  (cd "$1" && MILARO_WINE_TIMEOUT=300 exec "$run" "$home" ./milaro.exe) >"$work/running.log" 2>&1 &
  running=$!
  viewer_up() { ! viewer_gone; }
  until_true 60 viewer_up || fail "the installed program did not show its window"
}
# expect_closed WHAT: the program started above has been closed by WHAT.
expect_closed() {
  if viewer_gone; then
    wait "$running" || true
  else
    fail "$1 left the installed program running"
    wine_run taskkill /f /im milaro.exe >/dev/null 2>&1 || true
    until_true 30 viewer_gone || true
  fi
}

# -- The upgrade: silently, without a folder; it goes where the older version is, which
# runs: it is closed without asking.
start_installed "$inst"
batch "\"$(winpath "$setup64")\" /S" || { cat "$work/step.log"; fail "the upgrade failed"; }
expect_closed "the upgrade"
[ ! -e "$default_dir" ] || fail "the upgrade installed into the default folder, not over the older version"
same_files "$stage64" "$inst" uninstall.exe spi/user-plugin.spi
expect_value "$profile\\Settings" SPIDir "$user_spi"
expect_value "$profile\\Recent File List" File1 'C:\pictures\kept.png'

# The Apps list entry points at the installed files.
expect_value "$uninst" DisplayName Milaro
expect_value "$uninst" DisplayVersion "$version"
expect_value "$uninst" Publisher BRANTOVA
expect_value "$uninst" DisplayIcon "$winst\\milaro.exe,0"
expect_value "$uninst" InstallLocation "$winst"
expect_value "$uninst" UninstallString "\"$winst\\uninstall.exe\""
expect_value "$uninst" QuietUninstallString "\"$winst\\uninstall.exe\" /S"
# The size is that of the folder's files, in whole KB.
size=$(regval "$uninst" EstimatedSize || true)
bytes=$(find "$inst" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
[ "$((${size:-0}))" -eq $((bytes / 1024)) ] || fail "EstimatedSize is '$size', expected the folder's $((bytes / 1024)) KB"
[ "$(manifest_level "$inst/uninstall.exe")" = asInvoker ] || fail "the uninstaller asks to run as '$(manifest_level "$inst/uninstall.exe")'"
# The Start menu shortcut starts the installed program in its folder.
# lnk_string TEXT: the shortcut holds TEXT as one of its strings (a string of the link's
# data comes after its length, which may read as a character).
lnk_string() {
  local line
  while IFS= read -r line; do
    [ "$line" = "$1" ] || [ "${line#?}" = "$1" ] && return 0
  done < <(strings -el "$shortcut")
  return 1
}
if [ -f "$shortcut" ]; then
  lnk_string "$winst\\milaro.exe" || fail "the shortcut does not name $winst\\milaro.exe"
  lnk_string "$winst" || fail "the shortcut does not start in $winst"
else
  fail "no Start menu shortcut at $shortcut"
fi
# Every executable carries the project's version.
IFS=. read -r major minor patch <<<"$version"
for f in milaro.exe milaro-spihost32.exe spi/milaro-gif.sph spi/milaro-webp.sph spi/milaro-tiff.sph spi/milaro-heif.sph \
         spi/milaro-jxl.sph; do
  grep -qx "$major, $minor, $patch, 0" < <(strings -el "$inst/$f") || fail "$f carries no version $version"
done

# Open with and Default apps: every extension the program opens, each offered and
# listed; no default taken over, and none made for a type that had none.
expect_registered
expect_value "$classes\\.tif" "" OtherViewer.tif
for e in "${extensions[@]}"; do
  [ "$e" = .tif ] && continue
  if has_default "$classes\\$e"; then fail "the install made a default program for $e, which had none"; fi
  no_key "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\$e\\UserChoice" ||
    fail "the install chose the program for $e"
done
# Nothing written for the whole machine.
if wine_run reg export 'HKLM\Software' "$(winpath "$work/machine-after.reg")" /y >/dev/null 2>>"$work/wine.log"; then
  cmp -s "$work/machine-before.reg" "$work/machine-after.reg" ||
    fail "the installs changed HKEY_LOCAL_MACHINE\Software: $(diff <(iconv -f UTF-16 -t UTF-8 "$work/machine-before.reg") \
      <(iconv -f UTF-16 -t UTF-8 "$work/machine-after.reg") | head -n 20)"
else
  fail "HKEY_LOCAL_MACHINE\Software could not be exported after the installs"
fi
expect_value "$classes\\$progid\\shell\\open\\command" "" "\"$winst\\milaro.exe\" \"%1\""
expect_value "$appkey\\shell\\open\\command" "" "\"$winst\\milaro.exe\" \"%1\""
expect_value 'HKCU\Software\RegisteredApplications' Milaro 'Software\BRANTOVA\Milaro\Capabilities'
expect_value "$caps" ApplicationName Milaro

# -- The silent uninstall, as the Apps list runs it, while the program runs: it is
# closed without asking.
start_installed "$inst"
quiet=$(regval "$uninst" QuietUninstallString)
batch "$quiet" || { cat "$work/step.log"; fail "the uninstall did not start"; }
until_true 60 no_key "$uninst" || fail "the uninstall did not finish (its entry is still there)"
expect_closed "the uninstall"
# Only the user's own file is left, in its folders.
[ "$(files_of "$inst" 2>/dev/null)" = spi/user-plugin.spi ] || fail "the uninstall left $(find "$inst" | tr '\n' ' ')"
[ "$(find "$inst" -mindepth 1 | wc -l)" -eq 2 ] || fail "the uninstall left $(find "$inst" | tr '\n' ' ')"
rm -rf "$inst"
[ ! -e "$shortcut" ] || fail "the uninstall left the Start menu shortcut"
expect_unregistered
expect_value "$classes\\.tif" "" OtherViewer.tif
regval "$classes\\.tif\\OpenWithProgids" OtherViewer.tif >/dev/null || fail "the uninstall removed another program's entry"
expect_value "$profile\\Settings" SPIDir "$user_spi"
expect_value "$profile\\Recent File List" File1 'C:\pictures\kept.png'

# -- The default folder, with no profile: the plug-in folder is set, and the uninstall
# removes it again with the rest.
wine_run reg delete 'HKCU\Software\BRANTOVA' /f >/dev/null 2>&1 || true
no_key 'HKCU\Software\BRANTOVA' || fail "the profile could not be removed before the second install"
batch "\"$(winpath "$setup64")\" /S" || { cat "$work/step.log"; fail "the install into the default folder failed"; }
same_files "$stage64" "$default_dir" uninstall.exe
expect_value "$profile\\Settings" SPIDir "$local_app\\Programs\\Milaro\\spi"
batch "$(regval "$uninst" QuietUninstallString)" || fail "the second uninstall did not start"
until_true 60 no_key "$uninst" || fail "the second uninstall did not finish"
[ ! -e "$default_dir" ] || fail "the second uninstall left $default_dir"
no_key 'HKCU\Software\BRANTOVA' || fail "the second uninstall left the installer's plug-in folder setting"

# -- The uninstall with its pages, as the Apps list starts it, while the program runs: it
# asks to close the program. Declined, it stops and leaves all as it was; accepted, it
# closes the program and removes it.
batch "\"$(winpath "$setup64")\" /S" || { cat "$work/step.log"; fail "the third install failed"; }
# setup_windows: the uninstaller's visible windows, oldest first (its caption begins
# with "Milaro", the program's with " Milaro").
setup_windows() { xdotool search --onlyvisible --name '^Milaro' 2>/dev/null || true; }
setup_windows_are() { [ "$(setup_windows | wc -l)" -eq "$1" ]; }
# press KEY WINDOW: the key, typed into the window.
press() { xdotool windowfocus --sync "$2" >/dev/null 2>&1 && xdotool key "$1"; }
# uninstall_asks: starts the uninstaller, confirms its first page and waits for its
# question; sets page and question to their windows.
page= question=
uninstall_asks() {
  page= question=
  batch "$(regval "$uninst" UninstallString)" || { fail "the uninstaller did not start: $(cat "$work/step.log")"; return 1; }
  until_true 60 setup_windows_are 1 || { fail "the uninstaller showed no page"; return 1; }
  page=$(setup_windows | sed -n 1p)
  press Return "$page"
  until_true 60 setup_windows_are 2 || { fail "the uninstaller did not ask to close the running program"; return 1; }
  question=$(setup_windows | grep -vx "$page" | sed -n 1p)
}
start_installed "$default_dir"
if uninstall_asks; then
  press Escape "$question"
  until_true 30 setup_windows_are 1 || fail "the question stayed after Cancel"
  viewer_gone && fail "declining to close the program closed it"
  same_files "$stage64" "$default_dir" uninstall.exe
  haskey "$uninst" || fail "the declined uninstall removed the Apps list entry"
  press Return "$page"
  until_true 30 setup_windows_are 0 || fail "the stopped uninstaller did not close"
fi
if uninstall_asks; then
  press Return "$question"
  until_true 60 viewer_gone || fail "the uninstall did not close the program when asked to"
  # Then it asks whether to remove the settings (default: no) and ends on its last page.
  until_true 60 setup_windows_are 2 || fail "the uninstall did not ask about the settings"
  press Return "$(setup_windows | grep -vx "$page" | sed -n 1p)"
  until_true 60 no_key "$uninst" || fail "the uninstall did not finish (its entry is still there)"
  [ ! -e "$default_dir" ] || fail "the uninstall left $(find "$default_dir" | tr '\n' ' ')"
  press Return "$page"
  until_true 30 setup_windows_are 0 || fail "the uninstaller did not close"
fi
expect_closed "the uninstall with its pages"

# -- The 32-bit installer: a 32-bit one, holding its staged files.
listing=$(7zz l "$setup32")
grep -q '^SubType = NSIS-3 Unicode$' <<<"$listing" || fail "the 32-bit installer is not a 32-bit NSIS one: $(grep SubType <<<"$listing")"
rm -rf "$work/setup32"
7zz x -o"$work/setup32" "$setup32" >/dev/null
rm -rf "$work/setup32/\$PLUGINSDIR"
same_files "$stage32" "$work/setup32" uninstall.exe
ls "$stage32"/spi/*.spi >/dev/null 2>&1 || fail "the 32-bit installer holds no .spi plug-in"
grep -q '^SubType = NSIS-3 Unicode 64-bit$' <<<"$(7zz l "$setup64")" || fail "the 64-bit installer is not a 64-bit NSIS one"

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
echo PASS
