# The download's program as a user starts it with a picture, for the package tests
# (sourced; needs run, home, work and DISPLAY set, and fail counting failures):
#   quadrants PICTURE       writes PICTURE (its extension names the format: gif, webp,
#                           tif, heic, avif, jxl), 160 x 90 in four quadrants of known
#                           colours, losslessly, by Debian's encoders; prints the largest
#                           difference of a sample its decode may show (heif-enc's
#                           lossless HEIC gives some samples back off by one)
#   shows_quadrants FOLDER PICTURE TOLERANCE LABEL
#                           starts FOLDER's milaro.exe from FOLDER with PICTURE on its
#                           command line: the picture's path must be in the caption and
#                           its pixels on screen, one to one at the view's client origin;
#                           the program is ended and its window gone before it returns

quadrants() {
  local picture=$1 png="$work/quadrants.png"
  convert \( -size 80x45 xc:'#ff00ff' xc:'#00ffff' +append \) \( -size 80x45 xc:'#ffff00' xc:'#0000ff' +append \) \
          -append -define png:color-type=2 "$png"
  case "$picture" in
    *.heic) heif-enc -L -p chroma=444 --matrix_coefficients=0 "$png" -o "$picture" >/dev/null; echo 1 ;;
    *.avif) avifenc -l "$png" "$picture" >/dev/null; echo 0 ;;
    *.jxl) cjxl -d 0 "$png" "$picture" >/dev/null 2>&1; echo 0 ;;
    *) convert "$png" -define webp:lossless=true "$picture"; echo 0 ;;
  esac
}

pixel() {  # pixel X Y -> rrggbb of the last screenshot
  convert "$work/screen.png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}

near() {  # near RRGGBB RRGGBB TOLERANCE: every sample within TOLERANCE
  local i d
  [ ${#1} -eq 6 ] && [ ${#2} -eq 6 ] || return 1
  for i in 0 2 4; do
    d=$((16#${1:i:2} - 16#${2:i:2}))
    [ ${d#-} -le "$3" ] || return 1
  done
}

viewer=
stop_viewer() {
  if [ -n "$viewer" ]; then kill $viewer 2>/dev/null || true; wait $viewer 2>/dev/null || true; fi
  viewer=
}
trap stop_viewer EXIT

shows_quadrants() {
  local folder=$1 picture=$2 tolerance=$3 label=$4 winpath expected window title oy ox dx dy check got gone
  winpath="Z:${picture//\//\\}"
  expected=" Milaro [$(printf '%s' "$winpath" | tr '[:upper:]' '[:lower:]')]"
  (cd "$folder" && MILARO_WINE_TIMEOUT=120 exec "$run" "$home" ./milaro.exe "$winpath") >"$work/milaro-$label.log" 2>&1 &
  viewer=$!
  window=
  for _ in $(seq 1 300); do
    window=$(xdotool search --name '^ Milaro \[' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "FAIL ($label): no viewer window with a picture appeared"; cat "$work/milaro-$label.log"; exit 1; }
  title=$(xdotool getwindowname "$window")
  [ "$title" = "$expected" ] || { echo "FAIL ($label): title '$title', expected '$expected'"; fail=1; }

  # The picture's top-left colour, first row then first column of the window (past
  # the frame's border), is the view's client origin; it is drawn once painted.
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X Y WIDTH HEIGHT
  oy=
  for _ in $(seq 1 50); do
    import -window root "$work/screen.png"
    for dy in $(seq 0 120); do
      if near "$(pixel $((X + 12)) $((Y + dy)))" ff00ff "$tolerance"; then oy=$((Y + dy)); break; fi
    done
    [ -n "$oy" ] && break
    sleep 0.1
  done
  if [ -z "$oy" ]; then
    echo "FAIL ($label): the picture's top-left colour is not in the window"
    fail=1
  else
    ox=
    for dx in $(seq 0 12); do
      if near "$(pixel $((X + dx)) "$oy")" ff00ff "$tolerance"; then ox=$((X + dx)); break; fi
    done
    for check in "0 0 ff00ff" "79 44 ff00ff" "80 0 00ffff" "159 44 00ffff" "0 45 ffff00" "79 89 ffff00" \
                 "80 45 0000ff" "159 89 0000ff"; do
      set -- $check
      got=$(pixel $((ox + $1)) $((oy + $2)))
      near "$got" "$3" "$tolerance" || { echo "FAIL ($label): picture pixel ($1,$2) shows $got, expected $3"; fail=1; }
    done
    ! near "$(pixel $((ox - 1)) "$oy")" ff00ff "$tolerance" ||
      { echo "FAIL ($label): the picture does not start at the client origin"; fail=1; }
  fi
  echo "$label: $title"
  stop_viewer
  # The window is gone before the next start, so that the next picture's checks look
  # at the next window.
  gone=0
  for _ in $(seq 1 100); do
    if ! xdotool search --name '^ Milaro' >/dev/null 2>&1; then gone=1; break; fi
    sleep 0.1
  done
  [ $gone -eq 1 ] || { echo "FAIL ($label): the viewer's window did not close"; exit 1; }
}
