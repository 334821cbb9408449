#!/usr/bin/env bash
# How large a picture the i686 program takes through its own path, measured under the
# 32-bit runner kept beside the checkout (a 32-bit Wine in user-mode emulation):
#   tools/memory-limits.sh [WIDTH...]   (default: 20000 24000 26674 27200 30736)
# For each width, three 4:3 grey JPEGs of that size (a, b, c) lie in one folder, and the
# running program (build/win32's app_memory_limits, the application driven through its
# windows) opens a, steps to b (decoding c ahead), steps to c, and starts and stops
# each effect. One line a size: what succeeded and what did not. Emulated decoding is
# some 25 times slower than native: a size near 2 GB takes minutes.
# Builds app_memory_limits in the win32 flavour (tools/flavours.sh); runs in a Wine
# session of its own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/flavours.sh"
tree=$build/win32
runner=$shared/tools/i686/run-i686.sh
probe=$tree/tests/app/app_memory_limits.exe
[ -x "$runner" ] || { echo "memory-limits: no 32-bit runner at $runner" >&2; exit 1; }
flavour_build win32 app_memory_limits || { echo "memory-limits: the win32 build failed" >&2; exit 1; }
command -v cjpeg >/dev/null || { echo "memory-limits: cjpeg needed (libjpeg-turbo-progs)" >&2; exit 1; }

# MILARO_LIMITS_HOME: the session's folder (several runs may go side by side).
home=${MILARO_LIMITS_HOME:-$tree/memory-limits}
mkdir -p "$home"
home=$(cd "$home" && pwd)
work=$home/work
"$top/tools/wine/session.sh" start "$home" --i686 "$runner" >/dev/null
trap '"$top/tools/wine/session.sh" stop "$home"; rm -rf "$work"' EXIT
mkdir -p "$work"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
# pictures WIDTH: a, b and c, width x (width * 3 / 4) grey JPEGs of one level.
pictures() {
  local w=$1 h=$(($1 * 3 / 4))
  rm -f "$work"/*.jpg
  { printf 'P5\n%d %d\n255\n' "$w" "$h"; head -c $((w * h)) /dev/zero | tr '\0' '\200'; } |
    cjpeg -grayscale -quality 50 >"$work/a.jpg"
  cp "$work/a.jpg" "$work/b.jpg"
  cp "$work/a.jpg" "$work/c.jpg"
  # Written long ago, as photos are: a file younger than a tick is never decoded ahead.
  touch -d '1 hour ago' "$work"/*.jpg
}

widths=("$@")
[ ${#widths[@]} -gt 0 ] || widths=(20000 24000 26674 27200 30736)
for w in "${widths[@]}"; do
  h=$((w * 3 / 4))
  pictures "$w"
  rc=0
  MILARO_LIMITS_FOLDER=$(winpath "$work") MILARO_WINE_TIMEOUT=7200 \
    "$top/tools/wine/run.sh" "$home" "$probe" >"$work/out" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    echo "memory-limits: the program ended with $rc on ${w}x$h:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  result=$(tr -d '\r' <"$work/out" | grep -E '^[a-z-]+ (yes|no)$' | tr '\n' ' ' || true)
  [ -n "$result" ] || { echo "memory-limits: nothing reported on ${w}x$h:" >&2; cat "$work/out" >&2; exit 1; }
  echo "${w}x$h ($((w * h / 1000000)) MP): $result"
done
