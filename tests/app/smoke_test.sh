#!/usr/bin/env bash
# Black-box smoke test of the real viewer, started the way the README says: through
# tools/run.sh with a picture. Twice: a relative path with spaces and Japanese names
# from the picture's parent folder, and an absolute path. Each time the caption must
# name the picture (a Windows path, lower-cased), and the first time a screenshot must
# show the picture's pixels at the view's client origin.
#   smoke_test.sh WINE_HOME BUILD_DIR WORK_DIR [SCREENSHOT.png [PICTURE]]
# BUILD_DIR is the folder of the build trees (holding win64/). With SCREENSHOT the
# viewer's window is also saved there (the README's picture).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
home=${1:?usage: smoke_test.sh WINE_HOME BUILD_DIR WORK_DIR [SCREENSHOT [PICTURE]]}
build=$(cd "${2:?}" && pwd)
work=${3:?}
screenshot=${4:-}
mkdir -p "$work"
work=$(cd "$work" && pwd)
home=$(cd "$home" && pwd)
export DISPLAY
DISPLAY=$(cat "$home/display")
export WINEPREFIX="$home/prefix"
export MILARO_BUILD_DIR="$build"

# Four quadrants of known colours, 160 x 90; or the given picture (not checked).
folder="$work/写真 の フォルダ"
mkdir -p "$folder"
picture="$folder/スモーク Picture.bmp"
if [ -n "${5:-}" ]; then
  convert "$5" -type TrueColor "BMP3:$picture"
else
  convert \( -size 80x45 xc:'#ff00ff' xc:'#00ffff' +append \) \
          \( -size 80x45 xc:'#ffff00' xc:'#0000ff' +append \) -append -type TrueColor "BMP3:$picture"
fi
# The caption: Wine's Z: drive maps /, and the program lower-cases the path.
winpath="Z:${picture//\//\\}"
expected=" Milaro [$(printf '%s' "$winpath" | tr '[:upper:]' '[:lower:]')]"

viewer=
stop_viewer() {
  if [ -n "$viewer" ]; then
    kill "$viewer" 2>/dev/null || true
    wait "$viewer" 2>/dev/null || true
    viewer=
  fi
}
trap stop_viewer EXIT

pixel() {  # pixel X Y -> rrggbb
  convert "$work/screen.png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}

# Finds the view's client origin on a screenshot and checks the four quadrants.
# Prints what is wrong and fails while the picture is not (yet) on screen.
picture_on_screen() {
  import -window root "$work/screen.png"
  # The first row of the window that shows the picture's top-left colour a little in
  # from the window's left edge (past the frame's border, whether the system or Wine
  # draws it), then the first such column of that row.
  oy=
  for dy in $(seq 0 120); do
    if [ "$(pixel $((X + 12)) $((Y + dy)))" = "ff00ff" ]; then oy=$((Y + dy)); break; fi
  done
  [ -n "$oy" ] || { echo "the picture's top-left colour is not in the window"; return 1; }
  ox=
  for dx in $(seq 0 12); do
    if [ "$(pixel $((X + dx)) "$oy")" = "ff00ff" ]; then ox=$((X + dx)); break; fi
  done
  local fail=0 got
  for c in "0 0 ff00ff" "79 44 ff00ff" "80 0 00ffff" "159 44 00ffff" \
           "0 45 ffff00" "79 89 ffff00" "80 45 0000ff" "159 89 0000ff"; do
    set -- $c
    got=$(pixel $((ox + $1)) $((oy + $2)))
    if [ "$got" != "$3" ]; then echo "picture pixel ($1,$2) shows $got, expected $3"; fail=1; fi
  done
  [ "$(pixel $((ox - 1)) "$oy")" != "ff00ff" ] || { echo "the picture does not start at the client origin"; fail=1; }
  [ "$(pixel "$ox" $((oy - 1)))" != "ff00ff" ] || { echo "the picture does not start at the client origin"; fail=1; }
  return $fail
}

# run_viewer DIR ARG: starts tools/run.sh ARG from DIR and waits for the window that
# names the picture; sets $window.
run_viewer() {
  (cd "$1" && exec timeout 180 bash "$top/tools/run.sh" "$2") >"$work/milaro.log" 2>&1 &
  viewer=$!
  window=
  for _ in $(seq 1 600); do
    window=$(xdotool search --name '^ Milaro \[' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$viewer" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "FAIL: no viewer window with a picture appeared for '$2'"; cat "$work/milaro.log"; exit 1; }
  local title
  title=$(xdotool getwindowname "$window")
  if [ "$title" != "$expected" ]; then
    echo "FAIL: for '$2' the title is '$title', expected '$expected'"
    exit 1
  fi
  echo "title for '$2': $title"
}

run_viewer "$work" "$(basename "$folder")/$(basename "$picture")"
eval "$(xdotool getwindowgeometry --shell "$window")"  # X Y WIDTH HEIGHT
if [ -z "${5:-}" ]; then
  # Wait for the paint itself, up to 20 seconds.
  ok=0
  for _ in $(seq 1 40); do
    if report=$(picture_on_screen); then ok=1; break; fi
    sleep 0.5
  done
  [ $ok -eq 1 ] || { echo "FAIL: $report"; exit 1; }
  echo "picture at the client origin of the window"
else
  import -window root "$work/screen.png"
fi
if [ -n "$screenshot" ]; then
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshot"
  echo "screenshot: $screenshot"
fi
stop_viewer
# The first window must be gone before the second is looked for: the second run shows
# the same caption, and must not pass on the first run's window.
gone=0
for _ in $(seq 1 100); do
  if [ -z "$(xdotool search --name '^ Milaro \[' 2>/dev/null || true)" ]; then gone=1; break; fi
  sleep 0.1
done
[ $gone -eq 1 ] || { echo "FAIL: the first viewer's window did not close"; exit 1; }

run_viewer / "$picture"
stop_viewer
echo PASS
