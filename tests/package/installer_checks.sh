# What the installer tests check, for both installers (sourced; needs home, work and
# run set, DISPLAY exported):
#   winpath, wine_run, batch, regval, haskey, no_key, has_default, expect_value,
#   files_of, same_files, until_true, fail (counts into failures),
# and the names of what the installer writes.
# (With pipefail, no pipeline here ends in a reader that stops early, such as grep -q:
# the writer's broken pipe would fail it at random.)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# wine_run PROGRAM [ARGS...]: PROGRAM in the session; a system program (cmd, reg) by its
# name, which the 32-bit runner wants as the file in the prefix.
wine_run() {
  local program=$1
  shift
  if [ -f "$home/runner" ] && [[ "$program" != */* ]]; then
    program="$home/prefix/drive_c/windows/system32/${program%.exe}.exe"
  fi
  "$run" "$home" "$program" "$@"
}
# A batch file of these lines, run by the system's command processor as a script would;
# its exit code is the last command's.
batch() {
  printf '%s\r\n' "$@" 'exit /b %errorlevel%' >"$work/step.bat"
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
no_key() { ! haskey "$1"; }
# has_default KEY: the key exists and its default value is set (reg query shows an unset
# default in words of the system's language; the exported key has it as "@=").
has_default() {
  rm -f "$work/key.reg"
  wine_run reg export "$1" "$(winpath "$work/key.reg")" /y >/dev/null 2>>"$work/wine.log" || return 1
  grep -q '^@=' < <(iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r')
}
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

uninst='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Milaro'
profile='HKCU\Software\BRANTOVA\Milaro'
classes='HKCU\Software\Classes'
progid=Milaro.Picture
appkey="$classes\\Applications\\milaro.exe"
caps="$profile\\Capabilities"
# The extensions the program opens, as its readers and plug-ins are documented to open
# them: JPEG, PNG and BMP read by the program itself; GIF, WebP, TIFF, HEIF (HEIC and
# AVIF) and JPEG XL by its own plug-ins.
extensions=(.jpg .jpeg .png .bmp .gif .webp .tif .tiff .heic .heif .avif .avifs .hif .jxl)

# registered_extensions: the extensions the program's capabilities list, one a line.
registered_extensions() {
  wine_run reg query "$caps\\FileAssociations" 2>/dev/null | tr -d '\r' |
    sed -n 's/^    \(\.[^ ]*\)    REG_SZ    .*/\1/p'
}
# expect_registered: exactly the extensions above are listed among the capabilities,
# each offered under Open with and among the program's types.
expect_registered() {
  local e
  [ "$(registered_extensions | LC_ALL=C sort)" = "$(printf '%s\n' "${extensions[@]}" | LC_ALL=C sort)" ] ||
    fail "the capabilities list $(registered_extensions | tr '\n' ' '), expected ${extensions[*]}"
  for e in "${extensions[@]}"; do
    expect_value "$caps\\FileAssociations" "$e" "$progid"
    regval "$classes\\$e\\OpenWithProgids" "$progid" >/dev/null || fail "$e does not offer $progid under Open with"
    regval "$appkey\\SupportedTypes" "$e" >/dev/null || fail "milaro.exe does not list $e among its types"
  done
}
# expect_unregistered: none of the program's entries is left.
expect_unregistered() {
  local e key
  for key in "$classes\\$progid" "$appkey" "$caps"; do
    no_key "$key" || fail "the uninstall left $key"
  done
  if regval 'HKCU\Software\RegisteredApplications' Milaro >/dev/null; then fail "the uninstall left the registered application"; fi
  for e in "${extensions[@]}"; do
    if regval "$classes\\$e\\OpenWithProgids" "$progid" >/dev/null; then fail "the uninstall left $e's Open with entry"; fi
  done
}
# manifest_level EXE: the execution level the program's manifest asks for.
manifest_level() {
  7zz x -tPE -so "$1" .rsrc/MANIFEST/1 2>/dev/null |
    grep -o '<requestedExecutionLevel [^>]*level="[A-Za-z]*"' | sed 's/.*level="\([A-Za-z]*\)"/\1/'
}
