#!/usr/bin/env bash
# Sets up what is missing, builds the Windows x86_64 program and starts the viewer
# under Wine (on Linux), optionally with a picture:  tools/run.sh [PICTURE]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MILARO_BUILD_DIR:-$top/build}

if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: run it under Xvfb, e.g.  xvfb-run -a bash tools/run.sh [PICTURE]" >&2
  exit 1
fi
"$top/tools/setup.sh"
cmake -S "$top" -B "$build/win64" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-x86_64.cmake" >/dev/null
ninja -C "$build/win64" >/dev/null

source "$top/tools/wine/env.sh"
export WINEPREFIX=${WINEPREFIX:-$HOME/.milaro-wine}
exe="$build/win64/app/milaro.exe"
if [ ! -f "$exe" ]; then
  echo "The viewer window is not built yet; milaro-tool is available in $build/win64/tools/milaro-tool/." >&2
  exit 1
fi
picture=()
if [ $# -gt 0 ]; then picture=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"); fi
# From the program's folder: its default plug-in folder (current directory + \spi) is
# the spi folder of the build beside it.
cd "$(dirname "$exe")"
exec "$WINE" "$exe" "${picture[@]}"
