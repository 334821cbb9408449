#!/usr/bin/env bash
# The HEIF plug-in's test pictures and what each must decode to, for its conformance
# test:
#   heif_oracle.sh SOURCES OUT
# Pictures are made here with Debian's encoders (heif-enc: libheif with x265, avifenc:
# libavif with aom) from sources this script writes, and the answers come from
# decoders that do not share the plug-in's code, where one exists:
#   source     the source itself (lossless encodes: RGB samples, 4:4:4), turned as the
#              file's transformations say by ImageMagick, deep samples reduced here
#   avifdec    libavif (its own container parser and YCbCr conversion)
#   heif-convert  libheif itself (HEIC has no other decoder in Debian): the lossy
#              HEIC pictures and the sample pictures of libheif's source package
#   avifdec-luma  the luma samples avifdec gives, expanded to 8 bits here (grey)
# OUT/manifest.tsv gets one line per check, tab-separated:
#   set, picture, expected pixels (PAM/PPM, 8 bits; "-" when the decoder refuses the
#   file), alpha (none, straight), decoder, tolerance (largest difference of a sample)
# SOURCES is the folder of unpacked Debian source packages (the Windows libraries'
# cache); without libheif's there the sample pictures are left out.
set -euo pipefail
src=${1:?usage: heif_oracle.sh SOURCES OUT}
out=${2:?usage: heif_oracle.sh SOURCES OUT}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$out"
mkdir -p "$out/made" "$out/pixels"
manifest="$out/manifest.tsv"
: >"$manifest"
m="$out/made"
p="$out/pixels"

emit() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$manifest"; }

# source NAME WIDTH HEIGHT CHANNELS BITS: writes m/NAME.png (BITS deep: 8, or 16 holding
# BITS-bit values with their bits repeated, so that every encoder takes back the same
# BITS-bit samples) and p/NAME.pam, the 8-bit samples the plug-in must give back
# (BITS-bit samples reduced with rounding). A detailed pattern, different per channel.
source() {
  local name=$1 width=$2 height=$3 channels=$4 bits=$5
  perl -e '
    my ($w, $h, $ch, $bits, $deep, $eight) = @ARGV;
    my $max = (1 << $bits) - 1;
    my @types = ("", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA");
    my $big = $bits > 8;
    open(my $d, ">", $deep) or die; binmode $d;
    open(my $e, ">", $eight) or die; binmode $e;
    printf $d "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", $w, $h, $ch, $big ? 65535 : 255, $types[$ch];
    printf $e "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", $w, $h, $ch, $types[$ch];
    for my $y (0 .. $h - 1) {
      for my $x (0 .. $w - 1) {
        for my $c (0 .. $ch - 1) {
          my $v;
          if ($c == $ch - 1 && ($ch == 2 || $ch == 4)) {
            $v = int(($x * $max) / ($w > 1 ? $w - 1 : 1));     # alpha: a ramp from clear to opaque
          } else {
            $v = (($x * (3 + 2 * $c) + $y * (5 + $c)) * ($max >> 6 | 1) + (($x ^ $y) & 7) * ($max >> 4)) % ($max + 1);
          }
          if ($big) { print $d pack("n", ($v << (16 - $bits)) | ($v >> (2 * $bits - 16))); }
          else { print $d pack("C", $v); }
          print $e pack("C", int(($v * 255 + int($max / 2)) / $max));
        }
      }
    }' "$width" "$height" "$channels" "$bits" "$m/$name.src.pam" "$p/$name.pam"
  # The PNG colour type named, so that ImageMagick writes no palette or grey of its own.
  local type=(0 0 4 2 6)
  convert "$m/$name.src.pam" -define png:color-type="${type[$channels]}" -define png:bit-depth=$((bits > 8 ? 16 : 8)) \
    "$m/$name.png"
  rm -f "$m/$name.src.pam"
}

# The alpha kind of a picture's expected pixels.
alpha_of() { case $1 in *alpha*) echo straight ;; *) echo none ;; esac; }

# heic NAME SOURCE OPTIONS...: a "lossless" HEIC file (RGB samples, 4:4:4) of SOURCE.
# heif-enc 1.15 does not give every sample back exactly (heif-convert differs from the
# source by one as much as the plug-in): a tolerance of one against the source; the
# check against heif-convert is exact.
heic() {
  local name=$1 from=$2
  shift 2
  heif-enc -L -p chroma=444 --matrix_coefficients=0 "$@" "$m/$from.png" -o "$m/$name.heic" >/dev/null
  emit made "$m/$name.heic" "$p/$from.pam" "$(alpha_of "$from")" source 1
}

# avif NAME SOURCE EXPECTED OPTIONS...: a lossless AVIF file of SOURCE; its pixels are
# EXPECTED (a picture in p/) and what avifdec gives, turned as EXPECTED is.
avif() {
  local name=$1 from=$2 expected=$3
  shift 3
  avifenc -l -s 8 "$@" "$m/$from.png" "$m/$name.avif" >/dev/null
  emit made "$m/$name.avif" "$p/$expected.pam" "$(alpha_of "$from")" source 0
}

# by_avifdec FILE TOLERANCE [TURN...]: the check against avifdec, its 8-bit output
# turned by ImageMagick as the file's transformations say (avifdec leaves them).
by_avifdec() {
  local file=$1 tolerance=$2 name
  shift 2
  name=$(basename "$file")
  if avifdec -d 8 "$file" "$p/$name.avifdec.png" >/dev/null 2>&1; then
    convert "$p/$name.avifdec.png" "$@" "$p/$name.avifdec.pam"
    emit made "$file" "$p/$name.avifdec.pam" "$(alpha_of "$name")" avifdec "$tolerance"
  else
    emit made "$file" - none avifdec 0
  fi
  rm -f "$p/$name.avifdec.png"
}

# by_heif_convert SET FILE TOLERANCE: the check against libheif's own heif-convert.
by_heif_convert() {
  local set=$1 file=$2 tolerance=$3 name
  name=$(basename "$file")
  # heif-convert writes 16-bit PNG files for deeper samples: ImageMagick reduces them
  # with rounding, from 16 bits rather than the file's own: a difference of one.
  if heif-convert "$file" "$p/$set-$name.png" >/dev/null 2>&1; then
    # A file of several pictures gives one PNG file each, numbered from 1: the primary
    # picture's is the one of its place among them (heif-info lists them in that order).
    if [ ! -f "$p/$set-$name.png" ]; then
      local i
      i=$(heif-info "$file" 2>/dev/null | grep '^image:' | grep -n 'primary' | cut -d: -f1 || true)
      mv "$p/$set-$name-$i.png" "$p/$set-$name.png" 2>/dev/null || true
      rm -f "$p/$set-$name"-[0-9]*.png
    fi
    convert "$p/$set-$name.png" -depth 8 "$p/$set-$name.pam"
    local a=none
    [ "$(identify -format '%A' "$p/$set-$name.png" 2>/dev/null)" = "True" ] && a=straight
    emit "$set" "$file" "$p/$set-$name.pam" "$a" heif-convert "$tolerance"
  else
    emit "$set" "$file" - none heif-convert 0
  fi
  rm -f "$p/$set-$name.png"
}

source rgb8 67 45 3 8
source rgb10 64 48 3 10
source rgb12 64 48 3 12
source rgb8-alpha 67 45 4 8
source rgb10-alpha 64 48 4 10
source grey8 67 45 1 8
source one 1 1 3 8
source grid 256 128 3 8

# ---- HEIC: lossless against the source, lossy against heif-convert ----
heic heic-rgb8 rgb8
heic heic-rgb10 rgb10 -b 10
heic heic-rgb12 rgb12 -b 12
heic heic-rgb8-alpha rgb8-alpha
heic heic-grey8 grey8
heic heic-one one
convert -size 4033x3025 gradient:'#203040-#f0d0a0' -depth 8 "$m/large.png"
heif-enc -q 70 "$m/large.png" -o "$m/heic-large-4033x3025.heic" >/dev/null
heif-enc -q 80 "$m/rgb8-alpha.png" -o "$m/heic-lossy-alpha.heic" >/dev/null
heif-enc -q 80 -b 10 "$m/rgb10.png" -o "$m/heic-lossy-rgb10.heic" >/dev/null
# The interface tests' sample.
source sample 5 3 3 8
heif-enc -q 90 "$m/sample.png" -o "$m/sample-5x3.heic" >/dev/null
by_heif_convert made "$m/heic-large-4033x3025.heic" 0
by_heif_convert made "$m/heic-lossy-alpha.heic" 0
by_heif_convert made "$m/heic-lossy-rgb10.heic" 1
for f in rgb8 rgb8-alpha grey8 one; do by_heif_convert made "$m/heic-$f.heic" 0; done
for f in rgb10 rgb12; do by_heif_convert made "$m/heic-$f.heic" 1; done

# ---- AVIF: lossless against the source and avifdec, lossy against avifdec ----
avif avif-rgb8 rgb8 rgb8
avif avif-rgb10 rgb10 rgb10 -d 10
avif avif-rgb12 rgb12 rgb12 -d 12
avif avif-rgb8-alpha rgb8-alpha rgb8-alpha
avif avif-rgb10-alpha rgb10-alpha rgb10-alpha -d 10
avif avif-one one one
avif avif-grid-2x2 grid grid -g 2x2
# Rotation (anti-clockwise, in quarter turns), mirror and clean aperture.
convert "$p/rgb8.pam" -rotate 270 "$p/rgb8-irot1.pam"
convert "$p/rgb8.pam" -rotate 180 "$p/rgb8-irot2.pam"
convert "$p/rgb8.pam" -flip "$p/rgb8-imir0.pam"
convert "$p/rgb8.pam" -flop "$p/rgb8-imir1.pam"
convert "$p/rgb8.pam" -rotate 270 -flop "$p/rgb8-irot1-imir1.pam"
avif avif-irot1 rgb8 rgb8-irot1 --irot 1
avif avif-irot2 rgb8 rgb8-irot2 --irot 2
avif avif-imir0 rgb8 rgb8-imir0 --imir 0
avif avif-imir1 rgb8 rgb8-imir1 --imir 1
avif avif-irot1-imir1 rgb8 rgb8-irot1-imir1 --irot 1 --imir 1
for f in rgb8 rgb10 rgb12 rgb8-alpha rgb10-alpha one grid-2x2; do by_avifdec "$m/avif-$f.avif" 1; done
by_avifdec "$m/avif-irot1.avif" 1 -rotate 270
by_avifdec "$m/avif-irot2.avif" 1 -rotate 180
by_avifdec "$m/avif-imir0.avif" 1 -flip
by_avifdec "$m/avif-imir1.avif" 1 -flop
by_avifdec "$m/avif-irot1-imir1.avif" 1 -rotate 270 -flop
# Lossy YCbCr: libheif and libavif turn it into RGB each their own way.
convert -size 4033x3025 gradient:'#203040-#f0d0a0' -depth 8 "$m/large.png"
avifenc -s 10 -j all --min 20 --max 30 "$m/large.png" "$m/avif-large-4033x3025.avif" >/dev/null
# 4:4:4 where the source is detailed: the two libraries upsample chroma differently.
avifenc -s 8 -y 444 "$m/rgb8-alpha.png" "$m/avif-lossy-alpha.avif" >/dev/null
avifenc -s 8 -y 400 "$m/grey8.png" "$m/avif-grey8.avif" >/dev/null
avifenc -s 8 -y 444 -d 12 "$m/rgb12.png" "$m/avif-lossy-rgb12.avif" >/dev/null
for f in large-4033x3025 lossy-alpha grey8 lossy-rgb12; do by_avifdec "$m/avif-$f.avif" 3; done
rm -f "$m/large.png"

# ---- Turned and cropped pictures, with the transformations listed before the size too ----
# boxes FILE COMMAND ARGS...: the test's own box editor, in place.
boxes() { local f=$1; shift; python3 "$here/heif_boxes.py" "$1" "$f" "$f.new" "${@:2}" && mv "$f.new" "$f"; }
# turned NAME SOURCE "AVIFENC OPTIONS" "IMAGEMAGICK OPERATIONS": an AVIF file as avifenc
# writes it and one with its size listed last, each against the source turned and
# against avifdec.
turned() {
  local name=$1 from=$2 options=$3 ops=$4
  # shellcheck disable=SC2086
  convert "$p/$from.pam" $ops "$p/$from-$name.pam"
  # shellcheck disable=SC2086
  avif "avif-$name" "$from" "$from-$name" $options
  cp "$m/avif-$name.avif" "$m/avif-$name-size-last.avif"
  boxes "$m/avif-$name-size-last.avif" size-last
  emit made "$m/avif-$name-size-last.avif" "$p/$from-$name.pam" none source 0
  # shellcheck disable=SC2086
  by_avifdec "$m/avif-$name-size-last.avif" 1 $ops
}
# avifenc writes the clean aperture first, then the rotation (a quarter turn
# anti-clockwise each), then the mirror (0 top to bottom, 1 left to right).
turned irot3 rgb8 "--irot 3" "-rotate 90"
turned irot1-imir0 rgb8 "--irot 1 --imir 0" "-rotate 270 -flip"
turned irot3-imir1 rgb8 "--irot 3 --imir 1" "-rotate 90 -flop"
turned crop rgb8 "--crop 6,4,40,30" "-crop 40x30+6+4 +repage"
turned crop-irot1 rgb8 "--crop 6,4,40,30 --irot 1" "-crop 40x30+6+4 +repage -rotate 270"
turned crop-irot2-imir0 rgb8 "--crop 2,8,60,34 --irot 2 --imir 0" "-crop 60x34+2+8 +repage -rotate 180 -flip"
turned crop-irot3-imir1 rgb8 "--crop 10,2,50,40 --irot 3 --imir 1" "-crop 50x40+10+2 +repage -rotate 90 -flop"

# HEIC grids as phones store them: lossless tiles of 128 x 64 (heif-enc) put together
# by the box editor into a 250 x 120 grid, with transformations in every order, the
# size first and last; against the source cut to the grid and turned.
convert "$m/grid.png" -crop 2x2@ +repage "$m/grid-tile-%d.png"
heif-enc -L -p chroma=444 --matrix_coefficients=0 "$m"/grid-tile-{0,1,2,3}.png -o "$m/tiles.heic" >/dev/null
rm -f "$m"/grid-tile-*.png
# A clean aperture of 200 x 100 centred 10 left of and 4 below the middle of 250 x 120
# is the rectangle from (15, 14); of 100 x 200, 4 right and 10 up, on 120 x 250, from
# (14, 15).
clap1=clap:200,100,-10,4
clap2=clap:100,200,4,-10
crop1="-crop 200x100+15+14 +repage"
crop2="-crop 100x200+14+15 +repage"
grid_case() {
  local name=$1 ops=$2
  shift 2
  cp "$m/tiles.heic" "$m/heic-grid-$name.heic"
  boxes "$m/heic-grid-$name.heic" grid 2 2 250 120 "$@"
  # shellcheck disable=SC2086
  convert "$p/grid.pam" -crop 250x120+0+0 +repage $ops "$p/grid-$name.pam"
  emit made "$m/heic-grid-$name.heic" "$p/grid-$name.pam" none source 1
  cp "$m/heic-grid-$name.heic" "$m/heic-grid-$name-size-last.heic"
  boxes "$m/heic-grid-$name-size-last.heic" size-last
  emit made "$m/heic-grid-$name-size-last.heic" "$p/grid-$name.pam" none source 1
}
grid_case plain ""
grid_case irot1 "-rotate 270" irot:1
grid_case irot2 "-rotate 180" irot:2
grid_case irot3 "-rotate 90" irot:3
grid_case imir0 "-flip" imir:0
grid_case imir1 "-flop" imir:1
grid_case irot1-imir0 "-rotate 270 -flip" irot:1 imir:0
grid_case irot3-imir1 "-rotate 90 -flop" irot:3 imir:1
grid_case clap "$crop1" $clap1
grid_case clap-irot1 "$crop1 -rotate 270" $clap1 irot:1
grid_case clap-irot3-imir0 "$crop1 -rotate 90 -flip" $clap1 irot:3 imir:0
grid_case clap-irot2-imir1 "$crop1 -rotate 180 -flop" $clap1 irot:2 imir:1
grid_case irot1-clap "-rotate 270 $crop2" irot:1 $clap2
grid_case imir1-irot3-clap "-flop -rotate 90 $crop2" imir:1 irot:3 $clap2
rm -f "$m/tiles.heic"

# A file whose primary item is its thumbnail: the picture it is the thumbnail of is shown.
heif-enc -L -p chroma=444 --matrix_coefficients=0 -t 16 "$m/rgb8.png" -o "$m/heic-thumbnail-primary.heic" >/dev/null
boxes "$m/heic-thumbnail-primary.heic" thumbnail-primary
emit made "$m/heic-thumbnail-primary.heic" "$p/rgb8.pam" none source 1

# ---- Grey of 8, 10 and 12 bits in the video range and the whole range, against the
# luma samples avifdec gives (its YUV4MPEG2 output) expanded here ----
source grey-ramp 64 48 1 12
for bits in 8 10 12; do
  for range in limited full; do
    f="$m/avif-grey$bits-$range.avif"
    avifenc -s 8 -y 400 -d "$bits" -r "$range" --min 4 --max 8 "$m/grey-ramp.png" "$f" >/dev/null
    avifdec "$f" "$p/grey$bits-$range.y4m" >/dev/null
    perl -e '
      my ($in, $out) = @ARGV;
      open(my $f, "<", $in) or die; binmode $f;
      my $header = <$f>;
      my ($w) = $header =~ / W(\d+)/; my ($h) = $header =~ / H(\d+)/;
      my ($bits) = $header =~ / Cmono(\d*)/; $bits ||= 8;
      my $limited = $header =~ /XCOLORRANGE=LIMITED/;
      <$f>;  # FRAME
      my $n = $w * $h;
      read($f, my $plane, $n * ($bits > 8 ? 2 : 1)) == $n * ($bits > 8 ? 2 : 1) or die;
      my @y = $bits > 8 ? unpack("v*", $plane) : unpack("C*", $plane);
      my $max = (1 << $bits) - 1;
      my ($offset, $span) = $limited ? (16 << ($bits - 8), 219 << ($bits - 8)) : (0, $max);
      open(my $o, ">", $out) or die; binmode $o;
      printf $o "P5\n%d %d\n255\n", $w, $h;
      for my $v (@y) {
        my $c = $v - $offset; $c = 0 if $c < 0; $c = $span if $c > $span;
        print $o pack("C", int(($c * 255 * 2 + $span) / (2 * $span)));
      }' "$p/grey$bits-$range.y4m" "$p/grey$bits-$range.pgm"
    convert "$p/grey$bits-$range.pgm" -type TrueColor "$p/grey$bits-$range.pam"
    emit made "$f" "$p/grey$bits-$range.pam" none avifdec-luma 0
    rm -f "$p/grey$bits-$range.y4m" "$p/grey$bits-$range.pgm"
  done
done

# ---- The sample pictures of libheif's source package, against heif-convert ----
# Without that source package the set is missing, and the test counts it as missing.
heif_src=$(ls -d "$src"/libheif-[0-9]*/ 2>/dev/null | head -n 1 || true)
if [ -n "$heif_src" ]; then
  while IFS= read -r -d '' f; do
    by_heif_convert libheif "$f" 1
  done < <(find "$heif_src" -type f \( -iname '*.heic' -o -iname '*.heif' -o -iname '*.avif' \) -print0 | sort -z)
else
  echo "heif oracle: no libheif source package in $src: its sample pictures are left out" >&2
fi
echo "heif oracle: $(wc -l <"$manifest") checks, $(grep -c $'\t-\t' "$manifest" || true) refused by their decoder"
