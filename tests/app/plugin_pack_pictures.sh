#!/usr/bin/env bash
# The HEIF and JPEG XL pictures of the plug-in pack tests, made by Debian's encoders
# (the Windows builds have none), losslessly:
#   plugin_pack_pictures.sh OUT
# For each WIDTHxHEIGHT below, OUT/WIDTHxHEIGHT.heic (heif-enc, RGB samples 4:4:4),
# .avif (avifenc) and .jxl (cjxl) of the test's picture: pixel (x, y) is red x * 20,
# green y * 40, blue 200 - x * 10.
set -euo pipefail
out=${1:?usage: plugin_pack_pictures.sh OUT}
rm -rf "$out"
mkdir -p "$out"
for size in 10x5 12x4 8x6 7x2 8x2 9x2 4x3; do
  width=${size%x*} height=${size#*x}
  perl -e '
    my ($w, $h) = @ARGV;
    binmode STDOUT;
    print "P6\n$w $h\n255\n";
    for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) { print pack("CCC", $x * 20, $y * 40, 200 - $x * 10); } }
  ' "$width" "$height" >"$out/$size.ppm"
  convert "$out/$size.ppm" -define png:color-type=2 "$out/$size.png"
  heif-enc -L -p chroma=444 --matrix_coefficients=0 "$out/$size.png" -o "$out/$size.heic" >/dev/null
  avifenc -l "$out/$size.png" "$out/$size.avif" >/dev/null
  cjxl -d 0 "$out/$size.png" "$out/$size.jxl" >/dev/null 2>&1
  rm -f "$out/$size.ppm" "$out/$size.png"
done
