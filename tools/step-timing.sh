#!/usr/bin/env bash
# Times folder steps in the real viewer under Wine, from the outside: key release to
# caption change and key release to the new picture's pixels on the screen, on a folder
# of camera-size JPEGs (6000 x 4000, quality 90), stepping at once and after a pause
# of one second. In the same run, the library decode alone and the document's step
# natively (bench/files/step_bench), for the ratios.
#   bash tools/step-timing.sh [PHOTOS [PASSES]]
# MILARO_FIT_LARGE=1 times the steps with the FitLarge setting on (the pictures shown
# scaled to the screen; the pixels are then looked at inside the scaled patch).
# MILARO_STEP_FORMAT=heic times the same steps on the pictures as 12-megapixel HEICs
# (4032 x 3024, as a phone saves them; Debian's heif-enc), read through the project's
# HEIF plug-in when the step comes; natively, bench/spi/codec_bench then gives the
# plug-in's read beside libheif's decode.
# Builds what it needs (build/bench natively, build/win64), and runs Wine in a private
# X server and prefix under build/step-timing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/flavours.sh"
photos=${1:-8}
passes=${2:-2}
work="$build/step-timing"
mkdir -p "$work"

echo "== build"
flavour_build bench make_photo_folder step_bench
flavour_build win64 milaro

folder="$work/photos"
if [ "$(ls "$folder"/photo*.jpg 2>/dev/null | wc -l)" -ne "$photos" ]; then
  echo "== making $photos pictures"
  rm -rf "$folder"
  "$build/bench/bench/support/make_photo_folder" "$folder" "$photos"
fi

format=${MILARO_STEP_FORMAT:-jpg}
if [ "$format" = heic ]; then
  flavour_build bench codec_bench
  flavour_build win64 milaro_plugins_spi
  heics="$work/photos-heic"
  if [ "$(ls "$heics"/photo*.heic 2>/dev/null | wc -l)" -ne "$photos" ]; then
    echo "== making $photos HEICs"
    rm -rf "$heics"
    mkdir -p "$heics"
    for i in $(seq 0 $((photos - 1))); do
      convert "$folder/photo$i.jpg" -resize '4032x3024!' "$heics/photo$i.png"
      heif-enc -q 90 -o "$heics/photo$i.heic" "$heics/photo$i.png" >/dev/null
      rm "$heics/photo$i.png"
    done
  fi
  folder=$heics
  echo "== natively: libheif's decode and the plug-in's read"
  "$build/bench/bench/spi/codec_bench" --benchmark_filter='Heic.*/warm:0' 2>/dev/null | grep -E '_median' || true
else
  echo "== natively: library decode and the document's step"
  "$build/bench/bench/files/step_bench" --benchmark_filter='JpegLibrary|StepJpeg' \
    --benchmark_counters_tabular=true 2>/dev/null | grep -E '_(median|mean)|Benchmark' || true
fi

echo "== under Wine"
"$top/tools/wine/session.sh" start "$work/wine" >/dev/null
viewer=
cleanup() {
  if [ -n "$viewer" ]; then kill "$viewer" 2>/dev/null || true; fi
  "$top/tools/wine/session.sh" stop "$work/wine" >/dev/null 2>&1 || true
}
trap cleanup EXIT
source "$top/tools/wine/env.sh"
export WINEPREFIX="$work/wine/prefix"
export DISPLAY=$(cat "$work/wine/display")
"$WINE" reg add 'HKCU\Software\BRANTOVA\Milaro\Settings' /v FitLarge /t REG_DWORD /d "${MILARO_FIT_LARGE:-0}" /f \
  >/dev/null 2>&1
if [ "$format" = heic ]; then
  # The project's plug-ins, as the installed program finds them.
  "$WINE" reg add 'HKCU\Software\BRANTOVA\Milaro\Settings' /v SPIDir /t REG_SZ \
    /d "$("$WINE" winepath.exe -w "$build/win64/app/spi" 2>/dev/null | tr -d '\r')" /f >/dev/null 2>&1
fi
first=$("$WINE" winepath.exe -w "$folder/photo0.$format" 2>/dev/null | tr -d '\r')
"$WINE" "$build/win64/app/milaro.exe" "$first" >"$work/viewer.log" 2>&1 &
viewer=$!
MILARO_STEP_EXT=$format python3 "$top/tools/step-timing.py" "$photos" "$passes"
