#!/usr/bin/env bash
# A private Wine session for the Windows tests: an X server (Xvfb) and a fresh prefix.
#   session.sh start HOME [--i686|--wow64 RUNNER32]
#                       start Xvfb, make HOME/prefix anew, wait until both answer
#   session.sh stop HOME
#                       end the prefix's wineserver and the X server
# MILARO_WINE_SCREEN sets the screen's size (default 1280x1024).
# HOME/display holds the display name; tools/wine/run.sh reads it.
# RUNNER32 is the script that runs 32-bit Windows programs on this 64-bit-only kernel (a
# 32-bit Wine under user-mode emulation; it keeps its files in HOME/../runner32).
#   --i686   the session is for the i686 build: HOME/runner names the runner, the prefix
#            is a 32-bit one, copied from a template made once. Without the runner the
#            session and every test in it are skipped (exit code 77).
#   --wow64  the 64-bit prefix may start 32-bit programs (the plug-in helper): when the
#            system hands 32-bit programs to the emulator (binfmt_misc) and the runner
#            is there, its library for the emulated processes is preloaded in every
#            process of the session and HOME/wow64 says so; otherwise the tests that
#            need it are skipped. Either way the prefix is made with no debugger, so a
#            32-bit set-up program that crashes under the emulation leaves no dialog.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/env.sh"
usage="usage: session.sh start|stop HOME [--i686|--wow64 RUNNER32]"
cmd=${1:?$usage}
home=${2:?$usage}
mode=${3:-}
runner=${4:-}
mkdir -p "$home"
home=$(cd "$home" && pwd)
export WINEPREFIX="$home/prefix"
export I686_CACHE
I686_CACHE=$(cd "$home/.." && pwd)/runner32

stop() {
  if [ -f "$home/runner" ] && [ -x "$(cat "$home/runner")" ]; then
    I686_WINEPREFIX=$WINEPREFIX timeout 30 "$(cat "$home/runner")" --kill || true
  elif [ -d "$WINEPREFIX" ]; then
    timeout 30 "$WINESERVER" -k 2>/dev/null || true
  fi
  if [ -f "$home/xvfb.pid" ]; then
    kill "$(cat "$home/xvfb.pid")" 2>/dev/null || true
    rm -f "$home/xvfb.pid"
  fi
}

# The settings every test prefix gets; the arguments are the command that runs reg.exe.
configure_prefix() {
  local reg=("$@")
  # A crashing test must fail, not wait on Wine's crash dialog.
  timeout 120 "${reg[@]}" add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # Xvfb has no window manager: Wine's driver would wait two seconds for one each
  # time a window goes away. Windows the driver does not hand to a manager do not wait.
  timeout 120 "${reg[@]}" add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
}

# Builds the runner's files (its library for emulated processes among them) and, the
# first time, a configured 32-bit template prefix.
prepare_runner() {
  if [ ! -f "$I686_CACHE/template/.configured" ]; then
    rm -rf "$I686_CACHE/template"
    # No wineserver kept running: each step's server ends with it and writes the
    # registry out, and the last one is waited for before the template is copied.
    export I686_WINEPREFIX="$I686_CACHE/template" I686_PERSIST=0
    timeout 900 "$runner" --prepare
    configure_prefix "$runner" "$I686_WINEPREFIX/drive_c/windows/system32/reg.exe"
    WINEPREFIX=$I686_WINEPREFIX timeout 60 "$WINESERVER" -w || true
    unset I686_WINEPREFIX I686_PERSIST
    [ -f "$I686_CACHE/template/system.reg" ] || { echo "the 32-bit Wine prefix was not made" >&2; exit 1; }
    touch "$I686_CACHE/template/.configured"
  fi
}

# A fresh 64-bit prefix.
make_prefix64() {
  rm -rf "$WINEPREFIX" "$home/wow64"
  if [ "$mode" = --wow64 ] && [ -x "$runner" ] && grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null; then
    prepare_runner
    # $LIB: the emulated 32-bit processes load the runner's library, the 64-bit ones
    # its empty twin.
    local shim="$I686_CACHE/shim/\$LIB/libqemu_i386_tls_shim.so"
    echo "$shim" >"$home/wow64"
    export LD_PRELOAD="$shim${LD_PRELOAD:+ $LD_PRELOAD}"
  fi
  # With a 32-bit Wine installed (and 32-bit programs emulated), making the prefix also
  # runs its 32-bit set-up programs; one that crashes would leave Wine's crash dialog on
  # the display, which the window tests would then find. No debugger, no dialog.
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d" timeout 300 "$WINE" wineboot -u >/dev/null 2>&1 || true
  timeout 300 "$WINESERVER" -w || true
  configure_prefix "$WINE" reg
  timeout 60 "$WINESERVER" -w || true
}

# A fresh 32-bit prefix: a copy of the configured template.
make_prefix32() {
  prepare_runner
  rm -rf "$WINEPREFIX"
  cp -a "$I686_CACHE/template" "$WINEPREFIX"
  I686_WINEPREFIX=$WINEPREFIX timeout 300 "$runner" --prepare
}

case "$cmd" in
  start)
    stop
    rm -f "$home/runner"
    if [ "$mode" = --i686 ]; then
      echo "$runner" >"$home/runner"
      if [ ! -x "$runner" ]; then
        echo "wine/session.sh: skipped: no 32-bit Windows runner at $runner"
        exit 77
      fi
    fi
    # The server takes a display number nobody uses and writes it once it listens:
    # sessions started at the same moment (parallel test runs) never share a display.
    rm -f "$home/displayfd"
    Xvfb -displayfd 3 -screen 0 "${MILARO_WINE_SCREEN:-1280x1024}x24" -nolisten tcp \
      3>"$home/displayfd" >/dev/null 2>&1 &
    echo $! >"$home/xvfb.pid"
    n=
    for _ in $(seq 1 100); do
      n=$(sed -n '1{/^[0-9][0-9]*$/p}' "$home/displayfd" 2>/dev/null)
      [ -n "$n" ] && break
      sleep 0.1
    done
    [ -n "$n" ] || { echo "Xvfb did not start" >&2; exit 1; }
    echo ":$n" >"$home/display"
    export DISPLAY=":$n"
    xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not answer on :$n" >&2; exit 1; }
    if [ "$mode" = --i686 ]; then make_prefix32; else make_prefix64; fi
    [ -f "$WINEPREFIX/system.reg" ] || { echo "Wine prefix was not made" >&2; exit 1; }
    echo "wine session ready on :$n"
    ;;
  stop) stop ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
