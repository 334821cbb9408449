#!/usr/bin/env bash
# Runs a Windows program in the Wine session of HOME (see session.sh):
#   run.sh HOME PROGRAM.exe [ARGS...]
# The exit code is the program's; 77 (skipped) when the session is for the i686 build
# and its 32-bit runner is absent, or when MILARO_WINE_NEEDS_WOW64 is set and the
# session's 64-bit prefix cannot start 32-bit programs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/env.sh"
home=${1:?usage: run.sh HOME PROGRAM [ARGS...]}
shift
export WINEPREFIX="$home/prefix"
DISPLAY=$(cat "$home/display" 2>/dev/null || true)
export DISPLAY
# Unix paths handed to the program are reached through Wine's Z: drive.
if [ -n "${MILARO_TESTDATA:-}" ]; then export MILARO_TESTDATA="Z:${MILARO_TESTDATA//\//\\}"; fi
if [ -f "$home/runner" ]; then
  runner=$(cat "$home/runner")
  if [ ! -x "$runner" ]; then
    echo "wine/run.sh: skipped: no 32-bit Windows runner at $runner"
    exit 77
  fi
  # A large-address-aware 32-bit program leaves Wine's Unix side little address space
  # of its own: the C library's libgcc_s, which it loads when a thread ends, is loaded
  # up front ($LIB: the 64-bit processes load their own).
  export LD_PRELOAD="/usr/\$LIB/libgcc_s.so.1${LD_PRELOAD:+ $LD_PRELOAD}"
  export I686_CACHE I686_WINEPREFIX=$WINEPREFIX
  I686_CACHE=$(cd "$home/.." && pwd)/runner32
  exec timeout "${MILARO_WINE_TIMEOUT:-900}" "$runner" "$@"
fi
if [ -f "$home/wow64" ]; then
  # The session's 32-bit programs run emulated, with the runner's library (see session.sh).
  export LD_PRELOAD="/usr/\$LIB/libgcc_s.so.1 $(cat "$home/wow64")${LD_PRELOAD:+ $LD_PRELOAD}"
elif [ -n "${MILARO_WINE_NEEDS_WOW64:-}" ]; then
  echo "wine/run.sh: skipped: this session's prefix cannot start 32-bit programs (see tools/wine/session.sh)"
  exit 77
fi
exec timeout "${MILARO_WINE_TIMEOUT:-900}" "$WINE" "$@"
