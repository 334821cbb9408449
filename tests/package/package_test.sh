#!/usr/bin/env bash
# The 64-bit download as a user meets it: unzipped into a fresh folder and started
# under Wine from that folder (so its plug-in folder is the download's spi/), once
# with each of a GIF, a WebP and a TIFF picture on the command line. Each time the
# picture's path must be in the caption and its pixels on screen, one to one at the
# view's client origin.
#   package_test.sh WINE_HOME ZIP WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$here/../../tools/wine/run.sh"
home=${1:?usage: package_test.sh WINE_HOME ZIP WORK_DIR}
zip=${2:?}
work=${3:?}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export DISPLAY
DISPLAY=$(cat "$home/display")

unzip -q "$zip" -d "$work/unzipped"
folder=$(ls -d "$work"/unzipped/milaro-*-win64)
[ -f "$folder/milaro.exe" ] || { echo "FAIL: no milaro.exe in the download"; exit 1; }
# A user who has never run it: no profile, so the default plug-in folder counts.
"$run" "$home" reg delete 'HKCU\Software\BRANTOVA' /f >/dev/null 2>&1 || true

pixel() {  # pixel X Y -> rrggbb of the last screenshot
  convert "$work/screen.png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}

viewer=
trap 'if [ -n "$viewer" ]; then kill $viewer 2>/dev/null || true; wait $viewer 2>/dev/null || true; fi' EXIT
fail=0
for ext in gif webp tif; do
  # Four quadrants of known colours, 160 x 90.
  picture="$work/Package Picture.$ext"
  convert \( -size 80x45 xc:'#ff00ff' xc:'#00ffff' +append \) \( -size 80x45 xc:'#ffff00' xc:'#0000ff' +append \) \
          -append -define webp:lossless=true "$picture"
  winpath="Z:${picture//\//\\}"
  expected=" Milaro [$(printf '%s' "$winpath" | tr '[:upper:]' '[:lower:]')]"

  (cd "$folder" && MILARO_WINE_TIMEOUT=120 exec "$run" "$home" ./milaro.exe "$winpath") >"$work/milaro-$ext.log" 2>&1 &
  viewer=$!
  window=
  for _ in $(seq 1 300); do
    window=$(xdotool search --name '^ Milaro \[' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "FAIL ($ext): no viewer window with a picture appeared"; cat "$work/milaro-$ext.log"; exit 1; }
  title=$(xdotool getwindowname "$window")
  [ "$title" = "$expected" ] || { echo "FAIL ($ext): title '$title', expected '$expected'"; fail=1; }

  # The picture's top-left colour, first row then first column of the window (past
  # the frame's border), is the view's client origin; it is drawn once painted.
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X Y WIDTH HEIGHT
  oy=
  for _ in $(seq 1 50); do
    import -window root "$work/screen.png"
    for dy in $(seq 0 120); do
      if [ "$(pixel $((X + 12)) $((Y + dy)))" = "ff00ff" ]; then oy=$((Y + dy)); break; fi
    done
    [ -n "$oy" ] && break
    sleep 0.1
  done
  if [ -z "$oy" ]; then
    echo "FAIL ($ext): the picture's top-left colour is not in the window"
    fail=1
  else
    ox=
    for dx in $(seq 0 12); do
      if [ "$(pixel $((X + dx)) "$oy")" = "ff00ff" ]; then ox=$((X + dx)); break; fi
    done
    for check in "0 0 ff00ff" "79 44 ff00ff" "80 0 00ffff" "159 44 00ffff" "0 45 ffff00" "79 89 ffff00" \
                 "80 45 0000ff" "159 89 0000ff"; do
      set -- $check
      got=$(pixel $((ox + $1)) $((oy + $2)))
      [ "$got" = "$3" ] || { echo "FAIL ($ext): picture pixel ($1,$2) shows $got, expected $3"; fail=1; }
    done
    [ "$(pixel $((ox - 1)) "$oy")" != "ff00ff" ] || { echo "FAIL ($ext): the picture does not start at the client origin"; fail=1; }
  fi
  echo "$ext: $title"
  kill $viewer 2>/dev/null || true
  wait $viewer 2>/dev/null || true
  viewer=
  # The window is gone before the next start, so that the next picture's checks look
  # at the next window.
  gone=0
  for _ in $(seq 1 100); do
    if ! xdotool search --name '^ Milaro' >/dev/null 2>&1; then gone=1; break; fi
    sleep 0.1
  done
  [ $gone -eq 1 ] || { echo "FAIL ($ext): the viewer's window did not close"; exit 1; }
done
[ $fail -eq 0 ] || exit 1
echo PASS
