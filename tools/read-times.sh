#!/usr/bin/env bash
# Read times of the Windows builds under their Wines (milaro-tool decode --time):
#   tools/read-times.sh [RUNS]          (default 3 runs of each)
#   jpeg, x86_64 / jpeg, i686           a 24 MP JPEG read by each build (i686 emulated)
#   tiff in process, i686               a 24 MP TIFF through the project's 32-bit TIFF
#                                       plug-in, loaded by the i686 build itself
#   tiff through the helper, x86_64     the same plug-in through the x86_64 build's helper
#   lzw tiff ...                        the same two with the picture LZW-compressed
# Each line gives the milliseconds the plug-ins took to load (the helper starts then),
# the read took (the viewer's loader, as a file is opened), and a second read of the
# same file took (as the viewer reads the next picture of a folder after a step: the
# JPEG decoded ahead into the loader's spare, the TIFFs read through the plug-ins and
# the helper already running). Builds milaro-tool in the win64 and win32 flavours
# (tools/flavours.sh) and needs the 32-bit runner beside the checkout.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/flavours.sh"
runner=$shared/tools/i686/run-i686.sh
runs=${1:-3}
tool64=$build/win64/tools/milaro-tool/milaro-tool.exe
tool32=$build/win32/tools/milaro-tool/milaro-tool.exe
plugin=$build/win32/app/spi/milaro-tiff.spi
flavour_build win64 milaro-tool || { echo "read-times: the win64 build failed" >&2; exit 1; }
flavour_build win32 milaro-tool milaro_plugins_spi || { echo "read-times: the win32 build failed" >&2; exit 1; }
for f in "$tool64" "$tool32" "$plugin" "$runner"; do
  [ -e "$f" ] || { echo "read-times: $f is missing" >&2; exit 1; }
done

work=$build/read-times
mkdir -p "$work/spi32"
cp "$plugin" "$work/spi32/"
if [ ! -f "$work/photo.jpg" ]; then
  # Something like a photograph: a gradient under noise, 6000 x 4000.
  convert -size 6000x4000 gradient:'#203050'-'#e0c080' -attenuate 0.4 +noise Gaussian -quality 90 "$work/photo.jpg"
fi
[ -f "$work/photo.tif" ] || convert "$work/photo.jpg" -compress none "$work/photo.tif"
[ -f "$work/photo-lzw.tif" ] || convert "$work/photo.jpg" -compress lzw "$work/photo-lzw.tif"
# The viewer decodes ahead only a file not written in the last two seconds (it could
# still change within its time stamp's tick): the pictures are left that long first.
for f in "$work/photo.jpg" "$work/photo.tif" "$work/photo-lzw.tif"; do
  while (( $(date +%s) - $(stat -c %Y "$f") <= 2 )); do sleep 0.2; done
done

home64=$build/win64/read-times-wine
home32=$build/win32/read-times-wine
"$top/tools/wine/session.sh" start "$home64" --wow64 "$runner" >/dev/null
"$top/tools/wine/session.sh" start "$home32" --i686 "$runner" >/dev/null
trap '"$top/tools/wine/session.sh" stop "$home64"; "$top/tools/wine/session.sh" stop "$home32"' EXIT
[ -f "$home64/wow64" ] || { echo "read-times: the x86_64 session cannot start 32-bit programs" >&2; exit 1; }

winpath() { printf 'Z:%s' "${1//\//\\}"; }
decode() {  # decode HOME TOOL ARGS...: the tool's timing line
  local home=$1 tool=$2
  shift 2
  "$top/tools/wine/run.sh" "$home" "$tool" decode --time --again "$@" 'Z:\dev\null' | tr -d '\r' | tail -n 1
}
jpeg=$(winpath "$work/photo.jpg")
tiff=$(winpath "$work/photo.tif")
lzw=$(winpath "$work/photo-lzw.tif")
spi=$(winpath "$work/spi32")
for _ in $(seq 1 "$runs"); do
  echo "jpeg, x86_64: $(decode "$home64" "$tool64" "$jpeg")"
  echo "jpeg, i686: $(decode "$home32" "$tool32" "$jpeg")"
  echo "tiff in process, i686: $(decode "$home32" "$tool32" --spi-dir "$spi" "$tiff")"
  echo "tiff through the helper, x86_64: $(decode "$home64" "$tool64" --spi-dir "$spi" "$tiff")"
  echo "lzw tiff in process, i686: $(decode "$home32" "$tool32" --spi-dir "$spi" "$lzw")"
  echo "lzw tiff through the helper, x86_64: $(decode "$home64" "$tool64" --spi-dir "$spi" "$lzw")"
done
