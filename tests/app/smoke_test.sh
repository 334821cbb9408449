#!/usr/bin/env bash
# Black-box smoke test of the real viewer: starts milaro.exe under Wine with a picture
# on the command line, reads the window title and checks on a screenshot that the
# picture's pixels appear at the view's client origin.
#   smoke_test.sh WINE_HOME MILARO_EXE WORK_DIR [SCREENSHOT.png [PICTURE]]
# With SCREENSHOT the viewer's window is also saved there (the README's picture).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
home=${1:?usage: smoke_test.sh WINE_HOME MILARO_EXE WORK_DIR [SCREENSHOT [PICTURE]]}
exe=${2:?}
work=${3:?}
screenshot=${4:-}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export DISPLAY
DISPLAY=$(cat "$home/display")

# Four quadrants of known colours, 160 x 90; or the given picture (not checked).
picture="$work/Smoke Picture.bmp"
if [ -n "${5:-}" ]; then
  convert "$5" -type TrueColor "BMP3:$picture"
else
  convert \( -size 80x45 xc:'#ff00ff' xc:'#00ffff' +append \) \
          \( -size 80x45 xc:'#ffff00' xc:'#0000ff' +append \) -append -type TrueColor "BMP3:$picture"
fi
winpath="Z:${picture//\//\\}"
expected=" Milaro [$(printf '%s' "$winpath" | tr '[:upper:]' '[:lower:]')]"

MILARO_WINE_TIMEOUT=120 "$here/../../tools/wine/run.sh" "$home" "$exe" "$winpath" >"$work/milaro.log" 2>&1 &
viewer=$!
trap 'kill $viewer 2>/dev/null || true; wait $viewer 2>/dev/null || true' EXIT

window=
for _ in $(seq 1 300); do
  window=$(xdotool search --name '^ Milaro \[' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no viewer window with a picture appeared"; cat "$work/milaro.log"; exit 1; }

# count RRGGBB IMAGE [GEOMETRY]: pixels of that colour in the image (or the part of it).
count() {
  convert "$2" ${3:+-crop "$3" +repage} -depth 8 txt:- | grep -ci " #$1" || true
}
# Painted: the window shows the picture's top-left colour as often as the picture has
# it (a picture of the caller's, maybe larger than the screen: once).
corner=$(convert "$picture" -crop 1x1+0+0 -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p')
wanted=1
[ -n "${5:-}" ] || wanted=$(count "$corner" "$picture")
painted=
for _ in $(seq 1 100); do
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X Y WIDTH HEIGHT
  import -window root "$work/screen.png"
  if [ "$(count "$corner" "$work/screen.png" "${WIDTH}x${HEIGHT}+${X}+${Y}")" -ge "$wanted" ]; then painted=1; break; fi
  sleep 0.2
done
[ -n "$painted" ] || { echo "FAIL: the window never showed the picture"; exit 1; }

title=$(xdotool getwindowname "$window")
if [ "$title" != "$expected" ]; then
  echo "FAIL: title '$title', expected '$expected'"
  exit 1
fi
echo "title: $title"

pixel() {  # pixel X Y -> rrggbb
  convert "$work/screen.png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}

if [ -z "${5:-}" ]; then
  # The view's client origin: the first row of the window that shows the picture's
  # top-left colour a little in from the window's left edge (past the frame's border,
  # whether the system or Wine draws it), then the first such column of that row.
  oy=
  for dy in $(seq 0 120); do
    if [ "$(pixel $((X + 12)) $((Y + dy)))" = "ff00ff" ]; then oy=$((Y + dy)); break; fi
  done
  [ -n "$oy" ] || { echo "FAIL: the picture's top-left colour is not in the window"; exit 1; }
  ox=
  for dx in $(seq 0 12); do
    if [ "$(pixel $((X + dx)) "$oy")" = "ff00ff" ]; then ox=$((X + dx)); break; fi
  done

  fail=0
  check() {  # check DX DY COLOUR: picture pixel (DX, DY) as shown
    local got
    got=$(pixel $((ox + $1)) $((oy + $2)))
    if [ "$got" != "$3" ]; then echo "FAIL: picture pixel ($1,$2) shows $got, expected $3"; fail=1; fi
  }
  check 0 0 ff00ff
  check 79 44 ff00ff
  check 80 0 00ffff
  check 159 44 00ffff
  check 0 45 ffff00
  check 79 89 ffff00
  check 80 45 0000ff
  check 159 89 0000ff
  [ "$(pixel $((ox - 1)) "$oy")" != "ff00ff" ] || { echo "FAIL: the picture does not start at the client origin"; fail=1; }
  [ "$(pixel "$ox" $((oy - 1)))" != "ff00ff" ] || { echo "FAIL: the picture does not start at the client origin"; fail=1; }
  [ $fail -eq 0 ] || exit 1
  echo "picture at the client origin ($((ox - X)), $((oy - Y))) of the window"
fi

if [ -n "$screenshot" ]; then
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshot"
  echo "screenshot: $screenshot"
fi
echo PASS
