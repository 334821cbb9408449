#!/usr/bin/env bash
# The independent decoders' answers for the test pictures of Debian's source packages
# of giflib, libwebp and libtiff, for the plug-ins' conformance tests:
#   oracle.sh SOURCES OUT
# SOURCES is the folder the set-up unpacked them into (the src folder of the Windows
# libraries' cache, tools/windows-deps-dir.sh). For every
# picture file OUT/manifest.tsv gets one line of tab-separated fields:
#   set, picture, expected pixels (a PAM or PPM file, or "-" when the decoder refused
#   the file), alpha of those pixels (none, straight, premultiplied), decoder
# The decoders, all from Debian:
#   GIF   ImageMagick: the first frame on its logical screen, flattened over white
#   WebP  dwebp: straight red, green, blue, alpha
#   TIFF  tiff2rgba: libtiff's RGBA reading of the first page, its raw strips taken
#         from tiffinfo -d; alpha premultiplied, except where libtiff leaves it as
#         the file has it (unassociated alpha of 8-bit grey in one plane)
set -euo pipefail
src=${1:?usage: oracle.sh SOURCES OUT}
out=${2:?usage: oracle.sh SOURCES OUT}
rm -rf "$out"
mkdir -p "$out/pixels"
manifest="$out/manifest.tsv"
: >"$manifest"

n=0
# emit SET FILE EXPECTED ALPHA DECODER
emit() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$manifest"; }

# The first directory of an uncompressed RGBA TIFF as a PAM file.
tiff_to_pam() {
  tiffinfo -d "$1" | perl -e '
    my ($w, $h, $data, $later) = (0, 0, "", 0);
    while (<STDIN>) {
      $later ||= /^=== TIFF directory [1-9]/;  # read on, so that tiffinfo ends in peace
      next if $later;
      ($w, $h) = ($1, $2) if /Image Width: (\d+) Image Length: (\d+)/;
      if (/^((?: [0-9a-f]{2})+)\s*$/) { (my $hex = $1) =~ s/ //g; $data .= pack("H*", $hex); }
    }
    exit 1 if $w == 0 || length($data) < $w * $h * 4;
    print "P7\nWIDTH $w\nHEIGHT $h\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    print substr($data, 0, $w * $h * 4);' >"$2"
}

# gif SET FILE
gif() {
  local target="$out/pixels/$n.ppm"
  if convert "$2[0]" -background white -flatten -alpha off -depth 8 "ppm:$target" 2>/dev/null; then
    emit "$1" "$2" "$target" none imagemagick
  else
    emit "$1" "$2" - none imagemagick
  fi
}

webp() {
  local target="$out/pixels/$n.pam"
  if dwebp -quiet -pam "$2" -o "$target" 2>/dev/null; then
    emit "$1" "$2" "$target" straight dwebp
  else
    emit "$1" "$2" - none dwebp
  fi
}

# The alpha of libtiff's RGBA pixels for the first page of a TIFF file.
tiff_alpha() {
  local info
  info=$(tiffinfo "$1" 2>/dev/null | awk '/^=== TIFF directory [1-9]/ { done = 1 } !done' || true)
  if grep -q 'unassoc-alpha' <<<"$info" && grep -q 'min-is-\(black\|white\)' <<<"$info" &&
     grep -q 'Samples/Pixel: 2$' <<<"$info" && grep -q 'Bits/Sample: 8$' <<<"$info" &&
     ! grep -q 'separate image planes' <<<"$info"; then
    echo straight
  else
    echo premultiplied
  fi
}

tiff() {
  local target="$out/pixels/$n.pam" rgba="$out/pixels/$n.rgba.tif"
  if tiff2rgba -c none "$2" "$rgba" 2>/dev/null && tiff_to_pam "$rgba" "$target"; then
    emit "$1" "$2" "$target" "$(tiff_alpha "$2")" tiff2rgba
  else
    emit "$1" "$2" - none tiff2rgba
  fi
  rm -f "$rgba"
}

# each SET KIND FOLDER NAME-PATTERN...
each() {
  local set=$1 kind=$2 folder=$3 f
  shift 3
  local names=()
  for p in "$@"; do names+=(-o -iname "$p"); done
  [ -d "$folder" ] || return 0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    "$kind" "$set" "$f"
  done < <(find "$folder" -type f \( -false "${names[@]}" \) -print0 | sort -z)
}

each giflib gif "$(ls -d "$src"/giflib-[0-9]*/ | head -n 1)" '*.gif'
each libtiff-gif gif "$(ls -d "$src"/tiff-[0-9]*/ | head -n 1)" '*.gif'
each libwebp webp "$(ls -d "$src"/libwebp-[0-9]*/ | head -n 1)" '*.webp'
each libtiff tiff "$(ls -d "$src"/tiff-[0-9]*/ | head -n 1)" '*.tif' '*.tiff'
echo "oracle: $(wc -l <"$manifest") pictures, $(grep -c $'\t-\t' "$manifest" || true) refused by their decoder"
# The JPEG XL pictures, made by Debian's encoder from sources made here.
bash "$(dirname "${BASH_SOURCE[0]}")/oracle_jxl.sh" "$out/jxl"
