#!/usr/bin/env bash
# Runs a Windows program in the Wine session of HOME (see session.sh):
#   run.sh HOME PROGRAM.exe [ARGS...]
# The exit code is the program's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/env.sh"
home=${1:?usage: run.sh HOME PROGRAM [ARGS...]}
shift
export WINEPREFIX="$home/prefix"
DISPLAY=$(cat "$home/display")
export DISPLAY
# Unix paths handed to the program are reached through Wine's Z: drive.
if [ -n "${MILARO_TESTDATA:-}" ]; then export MILARO_TESTDATA="Z:${MILARO_TESTDATA//\//\\}"; fi
exec timeout "${MILARO_WINE_TIMEOUT:-900}" "$WINE" "$@"
