#!/usr/bin/env bash
# The installers as a user, or an administrator's script, meets them, under Wine:
#   installer_test.sh WINE_HOME DIST VERSION GENERATED NSI ICON WORK_DIR
# DIST holds what tools/package.sh made (the installers and their staged folders),
# GENERATED the 64-bit installer's generated lists, NSI and ICON its script and icon
# (from which an installer of an older version is made for the upgrade).
# The 64-bit one is installed silently into another folder (/S /D=): the files, the
# Start menu shortcut, the Apps list entry, the Open with entries and the plug-in
# folder of the profile are checked; a GIF is opened through the shell's Open with
# from another current folder and must be shown; a settings value set between an
# older version's install and the upgrade must be kept, the older version's retired
# plug-in must be gone and the user's own kept; the silent uninstall must leave no file
# but the user's and none of the entries, and keep the profile and another program's
# entries. Then an install into the default folder and its uninstall. The 32-bit
# installer is listed and its files compared with its staged folder.
# (With pipefail, no pipeline here ends in a reader that stops early, such as grep -q:
# the writer's broken pipe would fail it at random.)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$here/../../tools/wine/run.sh"
usage="usage: installer_test.sh WINE_HOME DIST VERSION GENERATED NSI ICON WORK_DIR"
home=${1:?$usage}
dist=${2:?$usage}
version=${3:?$usage}
generated=${4:?$usage}
nsi=${5:?$usage}
icon=${6:?$usage}
work=${7:?$usage}
dist=$(realpath "$dist") generated=$(realpath "$generated") nsi=$(realpath "$nsi") icon=$(realpath "$icon")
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

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
wine_run() { "$run" "$home" "$@"; }
# A batch file of these lines, run by the system's command processor as a script would.
batch() {
  printf '%s\r\n' "$@" >"$work/step.bat"
  wine_run cmd /c "$(winpath "$work/step.bat")" >"$work/step.log" 2>&1
}
# regval KEY NAME: the value's data (empty for REG_NONE); fails when it is absent.
# NAME "" is the key's default value.
regval() {
  local out
  if [ -z "$2" ]; then
    out=$(wine_run reg query "$1" /ve 2>>"$work/wine.log" | tr -d '\r' | iconv -f CP932 -t UTF-8) || return 1
    sed -n 's/^    ([^)]*)    REG_[A-Z_]*    //p;T;q' <<<"$out"
  else
    out=$(wine_run reg query "$1" /v "$2" 2>>"$work/wine.log" | tr -d '\r' | iconv -f CP932 -t UTF-8) || return 1
    grep -q "^    $2    REG_" <<<"$out" || return 1
    sed -n "s/^    $2    REG_[A-Z_]*    \\{0,1\\}//p;T;q" <<<"$out"
  fi
}
haskey() { wine_run reg query "$1" >/dev/null 2>>"$work/wine.log"; }
expect_value() {  # KEY NAME EXPECTED
  local got
  if ! got=$(regval "$1" "$2"); then
    fail "$1 [$2] is missing; the key holds: $(wine_run reg query "$1" 2>&1 | tr -d '\r' | iconv -f CP932 -t UTF-8 -c)"
    return
  fi
  [ "$got" = "$3" ] || fail "$1 [$2] is '$got', expected '$3'"
}
# files_of DIR: its files, relative, sorted.
files_of() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }
# same_files STAGE DIR [EXTRA...]: DIR holds exactly STAGE's files, byte for byte, and EXTRA.
same_files() {
  local stage=$1 dir=$2 f
  shift 2
  [ "$(files_of "$dir")" = "$( (files_of "$stage"; printf '%s\n' "$@") | LC_ALL=C sort)" ] ||
    fail "$dir holds $(files_of "$dir" | tr '\n' ' '), expected the staged files and $*"
  while IFS= read -r f; do
    cmp -s "$stage/$f" "$dir/$f" || fail "$dir/$f differs from the staged file"
  done < <(files_of "$stage")
}
# until_true SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
no_key() { ! haskey "$1"; }

uninst='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Milaro'
profile='HKCU\Software\BRANTOVA\Milaro'
classes='HKCU\Software\Classes'
progid=Milaro.Picture
appkey="$classes\\Applications\\milaro.exe"
caps="$profile\\Capabilities"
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

viewer_gone() { ! xdotool search --name '^ Milaro' >/dev/null 2>&1; }
cleanup() {
  wine_run taskkill /f /im milaro.exe >/dev/null 2>&1 || true
  wine_run reg delete "$classes\\.tif" /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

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
inst="$work/Install Folder/Milaro"
winst=$(winpath "$inst")
batch "\"$(winpath "$work/milaro-0.0.1-win64-setup.exe")\" /S /D=$winst" || { cat "$work/step.log"; fail "the older install failed"; }
[ -f "$inst/milaro.exe" ] || { echo "FAIL: nothing installed in $inst"; exit 1; }
same_files "$stage64" "$inst" uninstall.exe spi/milaro-retired.sph
expect_value "$uninst" DisplayVersion 0.0.1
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

# -- The upgrade: silently, without a folder; it goes where the older version is.
batch "\"$(winpath "$setup64")\" /S" || { cat "$work/step.log"; fail "the upgrade failed"; }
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
size=$(regval "$uninst" EstimatedSize || true)
[ $((${size:-0})) -ge $(( $(du -sk "$inst" | cut -f1) / 2 )) ] || fail "EstimatedSize '$size' is not the folder's size in KB"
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

# Open with and Default apps: every extension the program's capabilities list, at
# least the usual ones, each offered and listed; no default taken over.
exts=$(wine_run reg query "$caps\\FileAssociations" 2>/dev/null | tr -d '\r' | sed -n 's/^    \(\.[^ ]*\)    REG_SZ    .*/\1/p')
for e in .jpg .png .gif .webp .tif .heic .heif .avif .hif .jxl; do
  grep -qx -- "$e" <<<"$exts" || fail "the capabilities lack $e"
done
for e in $exts; do
  expect_value "$caps\\FileAssociations" "$e" "$progid"
  regval "$classes\\$e\\OpenWithProgids" "$progid" >/dev/null || fail "$e does not offer $progid under Open with"
  regval "$appkey\\SupportedTypes" "$e" >/dev/null || fail "milaro.exe does not list $e among its types"
done
expect_value "$classes\\.tif" "" OtherViewer.tif
expect_value "$classes\\$progid\\shell\\open\\command" "" "\"$winst\\milaro.exe\" \"%1\""
expect_value "$appkey\\shell\\open\\command" "" "\"$winst\\milaro.exe\" \"%1\""
expect_value 'HKCU\Software\RegisteredApplications' Milaro 'Software\BRANTOVA\Milaro\Capabilities'
expect_value "$caps" ApplicationName Milaro

# -- The silent uninstall, as the Apps list runs it.
quiet=$(regval "$uninst" QuietUninstallString)
batch "$quiet" || { cat "$work/step.log"; fail "the uninstall did not start"; }
until_true 60 no_key "$uninst" || fail "the uninstall did not finish (its entry is still there)"
# Only the user's own file is left, in its folders.
[ "$(files_of "$inst" 2>/dev/null)" = spi/user-plugin.spi ] || fail "the uninstall left $(find "$inst" | tr '\n' ' ')"
[ "$(find "$inst" -mindepth 1 | wc -l)" -eq 2 ] || fail "the uninstall left $(find "$inst" | tr '\n' ' ')"
rm -rf "$inst"
[ ! -e "$shortcut" ] || fail "the uninstall left the Start menu shortcut"
for key in "$classes\\$progid" "$appkey" "$caps"; do
  no_key "$key" || fail "the uninstall left $key"
done
if regval 'HKCU\Software\RegisteredApplications' Milaro >/dev/null; then fail "the uninstall left the registered application"; fi
for e in $exts; do
  if regval "$classes\\$e\\OpenWithProgids" "$progid" >/dev/null; then fail "the uninstall left $e's Open with entry"; fi
done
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
