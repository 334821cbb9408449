#!/usr/bin/env bash
# The 64-bit download as a user meets it: unzipped into a fresh folder and started
# under Wine from that folder (so its plug-in folder is the download's spi/), once
# with each of a GIF, a WebP, a TIFF, a HEIC, an AVIF and a JPEG XL picture on the
# command line (made by Debian's encoders). Each time the picture's path must be in
# the caption and its pixels on screen, one to one at the view's client origin.
#   package_test.sh WINE_HOME ZIP WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$here/../../tools/wine/run.sh"
source "$here/view_picture.sh"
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

fail=0
for ext in gif webp tif heic avif jxl; do
  picture="$work/Package Picture.$ext"
  tolerance=$(quadrants "$picture")
  shows_quadrants "$folder" "$picture" "$tolerance" "$ext"
done
[ $fail -eq 0 ] || exit 1
echo PASS
