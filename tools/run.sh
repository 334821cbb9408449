#!/usr/bin/env bash
# Sets up what is missing, builds the Windows x86_64 program and starts the viewer
# under Wine (on Linux), optionally with a picture:  tools/run.sh [PICTURE]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/flavours.sh"

if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: run it under Xvfb, e.g.  xvfb-run -a bash tools/run.sh [PICTURE]" >&2
  exit 1
fi
if [ $# -gt 0 ] && [ ! -e "$1" ]; then
  echo "No such file: $1" >&2
  exit 1
fi
"$top/tools/setup.sh"
if ! flavour_build win64 milaro; then
  echo "The build failed (log: $build/win64.build.log)." >&2
  exit 1
fi

source "$top/tools/wine/env.sh"
export WINEPREFIX=${WINEPREFIX:-$HOME/.milaro-wine}
picture=()
if [ $# -gt 0 ]; then
  # The program takes a Windows path; a Unix path would read as a switch.
  unix=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  picture=("$("$WINE" winepath.exe -w "$unix" 2>/dev/null | tr -d '\r')")
  [ -n "${picture[0]}" ] || { echo "Wine could not name $unix as a Windows path" >&2; exit 1; }
fi
exe="$build/win64/app/milaro.exe"
# From the program's folder: its default plug-in folder (current directory + \spi) is
# the spi folder of the build beside it.
cd "$(dirname "$exe")"
exec "$WINE" "$exe" "${picture[@]}"
