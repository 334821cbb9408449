#!/usr/bin/env bash
# Runs the DPI test program with the Wine session's display at 192 DPI (LogPixels of
# HKCU\Control Panel\Desktop), and puts the session back to 96 DPI afterwards, so the
# other tests keep their display. CTest runs it alone (RUN_SERIAL).
#   dpi_test.sh WINE_HOME PROGRAM.exe
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$here/../../tools/wine/run.sh"
home=${1:?usage: dpi_test.sh WINE_HOME PROGRAM}
program=${2:?}
key='HKCU\Control Panel\Desktop'
restore() { "$run" "$home" reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true; }
trap restore EXIT
"$run" "$home" reg add "$key" /v LogPixels /t REG_DWORD /d 192 /f >/dev/null
"$run" "$home" "$program"
