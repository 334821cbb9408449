#!/usr/bin/env bash
# How large a picture the i686 build takes, measured under the 32-bit runner kept
# beside the checkout (a 32-bit Wine in user-mode emulation):
#   tools/memory-limits.sh [open] [fire] [ripple] [tunnel] [lifegame]   (default: all)
# Prints, for 4:3 pictures, the largest one that milaro-tool decode reads (a grey JPEG,
# read as the viewer reads it, into a 24-bit buffer) and, for each effect, the largest
# one it starts on (milaro-tool effect --frames 0 on such a JPEG: the picture buffer
# plus what the effect takes when it starts), each to within 1 % of its width.
# Needs build/win32 with milaro-tool built; runs in a Wine session of its own.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MILARO_BUILD_DIR:-$top/build}/win32
shared=${MILARO_SHARED_DIR:-$top/../shared}
runner=$shared/tools/i686/run-i686.sh
tool=$build/tools/milaro-tool/milaro-tool.exe
[ -x "$runner" ] || { echo "memory-limits: no 32-bit runner at $runner" >&2; exit 1; }
[ -f "$tool" ] || { echo "memory-limits: build milaro-tool in $build first" >&2; exit 1; }
command -v cjpeg >/dev/null || { echo "memory-limits: cjpeg needed (libjpeg-turbo-progs)" >&2; exit 1; }

home=$build/memory-limits
work=$home/work
"$top/tools/wine/session.sh" start "$home" --i686 "$runner" >/dev/null
trap '"$top/tools/wine/session.sh" stop "$home"; rm -rf "$work"' EXIT
mkdir -p "$work"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
# tool EXPECTED_FAILURE ARGS...: 0 when the tool succeeds, 1 when it fails with the
# expected message; anything else ends the measurement.
tool() {
  local expected=$1 rc=0
  shift
  MILARO_WINE_TIMEOUT=3600 "$top/tools/wine/run.sh" "$home" "$tool" "$@" >"$work/out" 2>&1 || rc=$?
  [ $rc -eq 0 ] && return 0
  if [ $rc -eq 1 ] && grep -qE "$expected" "$work/out"; then return 1; fi
  echo "memory-limits: milaro-tool $* ended with $rc:" >&2
  cat "$work/out" >&2
  exit 1
}
# picture WIDTH: a width x (width * 3 / 4) grey JPEG of one level.
picture() {
  local w=$1 h=$(($1 * 3 / 4))
  { printf 'P5\n%d %d\n255\n' "$w" "$h"; head -c $((w * h)) /dev/zero | tr '\0' '\200'; } |
    cjpeg -grayscale -quality 50 >"$work/p.jpg"
}
opens() {
  picture "$1"
  tool 'cannot be decoded' decode "$(winpath "$work/p.jpg")" 'Z:\dev\null'
}
starts() {
  picture "$2"
  tool 'not enough memory|cannot read' effect "$1" --frames 0 "$(winpath "$work/p.jpg")" 'Z:\dev\null'
}
# largest MAX PROBE...: the largest width up to MAX for which PROBE WIDTH succeeds.
largest() {
  local lo=256 hi=$1 mid
  shift
  if "$@" "$hi"; then echo "$hi (the largest tried)"; return; fi
  "$@" "$lo" || { echo "less than $lo"; return; }
  while [ $((hi - lo)) -gt $((lo / 100)) ]; do
    mid=$(((lo + hi) / 2))
    if "$@" "$mid"; then lo=$mid; else hi=$mid; fi
  done
  echo "$lo x $((lo * 3 / 4)) ($((lo * (lo * 3 / 4) / 1000000)) MP)"
}

whats=("$@")
[ ${#whats[@]} -gt 0 ] || whats=(open fire ripple tunnel lifegame)
for what in "${whats[@]}"; do
  case "$what" in
    open) echo "opens: $(largest 32768 opens)" ;;
    *) echo "$what starts on: $(largest 30720 starts "$what")" ;;
  esac
done
