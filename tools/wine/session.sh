#!/usr/bin/env bash
# A private Wine session for the Windows tests: an X server (Xvfb) and a fresh prefix.
#   session.sh start HOME   start Xvfb, make HOME/prefix anew, wait until both answer
#   session.sh stop HOME    end the prefix's wineserver and the X server
# MILARO_WINE_SCREEN sets the screen's size (default 1280x1024).
# HOME/display holds the display name; tools/wine/run.sh reads it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/env.sh"
cmd=${1:?usage: session.sh start|stop HOME}
home=${2:?usage: session.sh start|stop HOME}
mkdir -p "$home"
home=$(cd "$home" && pwd)
export WINEPREFIX="$home/prefix"

stop() {
  if [ -d "$WINEPREFIX" ]; then timeout 30 "$WINESERVER" -k 2>/dev/null || true; fi
  if [ -f "$home/xvfb.pid" ]; then
    kill "$(cat "$home/xvfb.pid")" 2>/dev/null || true
    rm -f "$home/xvfb.pid"
  fi
}

case "$cmd" in
  start)
    stop
    # A display number nobody uses.
    n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 "${MILARO_WINE_SCREEN:-1280x1024}x24" -nolisten tcp >/dev/null 2>&1 &
    echo $! >"$home/xvfb.pid"
    echo ":$n" >"$home/display"
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do
      xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not answer on :$n" >&2; exit 1; }
    rm -rf "$WINEPREFIX"
    # With a 32-bit Wine installed, making the prefix also runs its 32-bit set-up
    # programs; one that crashes would leave Wine's crash dialog on the display, which
    # the window tests would then find. No debugger, no dialog.
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d" timeout 300 "$WINE" wineboot -u >/dev/null 2>&1 || true
    timeout 300 "$WINESERVER" -w || true
    # A crashing test must fail, not wait on Wine's crash dialog.
    timeout 60 "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # Xvfb has no window manager: Wine's driver would wait two seconds for one each
    # time a window goes away. Windows the driver does not hand to a manager do not wait.
    timeout 60 "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    timeout 60 "$WINESERVER" -w || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "Wine prefix was not made" >&2; exit 1; }
    echo "wine session ready on :$n"
    ;;
  stop) stop ;;
  *) echo "usage: session.sh start|stop HOME" >&2; exit 2 ;;
esac
