#!/usr/bin/env bash
# The AVIF files the HEIF plug-in reads through libavif, and what each must decode to:
#   avif_sequence_oracle.sh OUT
# Made here with avifenc (libavif with aom) and the test's own box editor: image
# sequences (a track beside a still picture, and a track alone), a still picture whose
# AV1 stream goes on past its picture with a cut-off unit, one in an image pyramid's
# group, sequences in limited range, grey and colour, 10 bits. The answers:
#   source     the frames' sources (lossless encodes: RGB samples, 4:4:4)
#   computed   yuv_reference.py from avifdec's YCbCr samples (Y4M): the conversion to
#              RGB computed in the test from the file's matrix and range
#   avifdec    libavif's own decoder, with bilinear chroma upsampling
# OUT/manifest.tsv gets one line per check, tab-separated, as heif_oracle.sh writes
# them: set, picture, expected pixels ("-" when the picture must be refused), alpha
# (none, straight), decoder, tolerance.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:?usage: avif_sequence_oracle.sh OUT}
rm -rf "$out"
mkdir -p "$out/made" "$out/pixels"
manifest="$out/manifest.tsv"
: >"$manifest"
m="$out/made"
p="$out/pixels"
edit() { python3 "$here/isobmff_edit.py" "$@"; }
emit() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$manifest"; }

# frame NAME WIDTH HEIGHT SEED [alpha]: m/NAME.png and p/NAME.pam, a detailed pattern
# that differs with SEED (so that each frame of a sequence is told apart).
frame() {
  local name=$1 width=$2 height=$3 seed=$4 alpha=${5:-}
  perl -e '
    my ($w, $h, $s, $alpha, $file) = @ARGV;
    my $ch = $alpha ? 4 : 3;
    open(my $f, ">", $file) or die; binmode $f;
    printf $f "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", $w, $h, $ch, $alpha ? "RGB_ALPHA" : "RGB";
    for my $y (0 .. $h - 1) {
      for my $x (0 .. $w - 1) {
        for my $c (0 .. 2) { print $f pack("C", ($x * (3 + $c + $s) + $y * (5 + 2 * $c) + (($x ^ $y) & 7) * 16 + 40 * $s) % 256); }
        print $f pack("C", int(255 * $x / ($w - 1))) if $alpha;
      }
    }' "$width" "$height" "$seed" "$alpha" "$p/$name.pam"
  convert "$p/$name.pam" -define png:color-type=$([ -n "$alpha" ] && echo 6 || echo 2) "$m/$name.png"
}

# by_avifdec FILE TOLERANCE: the check against avifdec's first frame (or its refusal).
by_avifdec() {
  local file=$1 tolerance=$2 name alpha=none
  name=$(basename "$file")
  case $name in *alpha*) alpha=straight ;; esac
  if avifdec -u bilinear -d 8 "$file" "$p/$name.png" >/dev/null 2>&1; then
    convert "$p/$name.png" "$p/$name.avifdec.pam"
    emit sequence "$file" "$p/$name.avifdec.pam" "$alpha" avifdec "$tolerance"
  else
    emit sequence "$file" - none avifdec 0
  fi
  rm -f "$p/$name.png"
}

# by_computed FILE KR KB: the check against the conversion computed here.
by_computed() {
  local file=$1 name
  name=$(basename "$file")
  avifdec "$file" "$p/$name.y4m" >/dev/null 2>&1
  python3 "$here/yuv_reference.py" "$p/$name.y4m" "$2" "$3" "$p/$name.computed.ppm"
  emit sequence "$file" "$p/$name.computed.ppm" none computed 1
  rm -f "$p/$name.y4m"
}

# track IN OUT: the sequence IN with its still picture taken out (its metadata box
# made free space, and no brand that asks for one): the picture is the track's alone.
track() { edit "$1" "$2" rename:meta:free brand:avif:iso8; }

frame a 67 45 0
frame b 67 45 1
frame c 67 45 2
frame a-alpha 67 45 0 alpha
frame b-alpha 67 45 1 alpha

# ---- Sequences: the first frame is the picture ----
avifenc -l -s 10 "$m/a.png" "$m/b.png" "$m/c.png" "$m/seq-rgb8.avifs" >/dev/null
avifenc -l -s 10 "$m/a-alpha.png" "$m/b-alpha.png" "$m/seq-rgb8-alpha.avifs" >/dev/null
track "$m/seq-rgb8.avifs" "$m/track-rgb8.avif"
track "$m/seq-rgb8-alpha.avifs" "$m/track-rgb8-alpha.avif"
cp "$m/track-rgb8.avif" "$m/track-rgb8.avifs"
for f in seq-rgb8.avifs track-rgb8.avif track-rgb8.avifs; do emit sequence "$m/$f" "$p/a.pam" none source 0; done
for f in seq-rgb8-alpha.avifs track-rgb8-alpha.avif; do emit sequence "$m/$f" "$p/a-alpha.pam" straight source 0; done
for f in seq-rgb8.avifs track-rgb8.avif track-rgb8-alpha.avif; do by_avifdec "$m/$f" 0; done
# Lossy 4:2:0 (chroma upsampled as avifdec does it) and 10-bit limited range.
avifenc -s 10 "$m/a.png" "$m/b.png" "$m/seq-lossy420.avifs" >/dev/null
track "$m/seq-lossy420.avifs" "$m/track-lossy420.avif"
by_avifdec "$m/track-lossy420.avif" 1
avifenc -s 10 -d 10 -y 400 --range limited "$m/a.png" "$m/b.png" "$m/seq-grey10-limited.avifs" >/dev/null
track "$m/seq-grey10-limited.avifs" "$m/track-grey10-limited.avif"
by_computed "$m/track-grey10-limited.avif" 0.2126 0.0722
avifenc -s 10 -d 10 -y 444 --cicp 1/13/1 --range limited "$m/a.png" "$m/b.png" "$m/seq-rgb10-709-limited.avifs" >/dev/null
track "$m/seq-rgb10-709-limited.avifs" "$m/track-rgb10-709-limited.avif"
# (avifdec is no reference here: Debian's converts this file through libyuv, up to 10
# off the computed answer on a sample.)
by_computed "$m/track-rgb10-709-limited.avif" 0.2126 0.0722

# ---- Still pictures libheif refuses ----
avifenc -l -s 10 "$m/a.png" "$m/still.avif" >/dev/null
# The AV1 stream goes on after its picture with a temporal unit cut off in its
# sequence header (11 bytes said, 6 there).
edit "$m/still.avif" "$m/still-cut-stream.avif" tail:12000a0b00000042a702
# An image pyramid's entity group (one layer: the picture itself).
edit "$m/still.avif" "$m/still-pymd.avif" \
  append:meta:6772706c0000002270796d64000000000000006400000001000000010043002d000100000000
for f in still-cut-stream still-pymd; do
  emit sequence "$m/$f.avif" "$p/a.pam" none source 0
  by_avifdec "$m/$f.avif" 0
done

# ---- Damaged: refused ----
# A sequence cut short inside its media data (its boxes promise more than there is).
size=$(stat -c %s "$m/track-rgb8.avif")
edit "$m/track-rgb8.avif" "$m/track-cut.avif" truncate:$((size - 2000))
by_avifdec "$m/track-cut.avif" 0
echo "avif sequence oracle: $(wc -l <"$manifest") checks"
