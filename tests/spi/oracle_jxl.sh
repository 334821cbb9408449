#!/usr/bin/env bash
# The JPEG XL plug-in's test pictures and the answers they are compared with:
#   oracle_jxl.sh OUT
# jxl_sources.pl makes the sources (8 and 16 bits, grey, alpha, 1 x 1 and 4033 x 3025,
# the seven orientations, an animation); Debian's cjxl encodes them lossless (modular)
# and, some, lossy (VarDCT); djxl decodes each (its PNG read by ImageMagick). A few
# damaged files are made from them. OUT/manifest.tsv gets one line a comparison, of
# tab-separated fields:
#   picture, expected pixels (a PAM file; "-": refused; "!": the reference decoder
#   could not decode it, which the test reports as a failure), largest difference of
#   a sample allowed, largest mean difference allowed, what the expected pixels are
# Lossless pictures must come out as their sources, exactly; every picture as djxl
# decodes it (it shares the library, and asks for the same samples), lossless exactly;
# lossy ones within the bounds stated where they are encoded.
set -euo pipefail
out=${1:?usage: oracle_jxl.sh OUT}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$out"
mkdir -p "$out"
manifest="$out/manifest.tsv"
: >"$manifest"
emit() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$manifest"; }

# djxl's answer for a picture: PICTURE EXPECTED (false when it refuses the file).
djxl_answer() {
  local png="${2%.pam}.png"
  # djxl writes alpha of 16 bits only when asked for 16 bits.
  djxl "$1" "$png" >/dev/null 2>&1 || djxl "$1" "$png" --bits_per_sample=16 >/dev/null 2>&1 || return 1
  convert "$png" "pam:$2" && rm -f "$png"
}

# encode NAME SUFFIX CJXL-OPTIONS...: the picture NAME.SUFFIX.jxl and djxl's answer.
encode() {
  local name=$1 suffix=$2
  shift 2
  local jxl="$out/$name.$suffix.jxl"
  cjxl "$out/$name.png" "$jxl" "$@" >/dev/null 2>&1
  # VarDCT decodes in floating point with the SIMD code the build and the processor
  # choose: djxl here runs Debian's build, the Windows plug-ins another, and a sample
  # can round the other way (measured: 1, on 0.003 % of the large picture's samples).
  # Lossless pictures come out alike.
  local tolerance=0 mean=0
  if [ "$suffix" = lossy ]; then tolerance=1 mean=0.01; fi
  # djxl 0.7 writes no file of 16-bit colour with 8-bit alpha, in any format ("Alpha
  # bit depth does not match image bit depth"): that picture is compared with its
  # source alone.
  if [ "$name.$suffix" = rgba16.lossless ]; then return; fi
  if djxl_answer "$jxl" "$out/$name.$suffix.djxl.pam"; then
    emit "$jxl" "$out/$name.$suffix.djxl.pam" $tolerance $mean djxl
  else
    echo "oracle_jxl: djxl cannot write $name.$suffix" >&2
    emit "$jxl" '!' 0 0 djxl
  fi
}

perl "$here/jxl_sources.pl" "$out" | while read -r name width height; do
  if [ "$name" = large ]; then
    # A phone's size with an odd width and height, lossy at a fast effort. VarDCT at
    # distance 1 is meant to look the same, not to keep the samples: a smooth source
    # must stay within 8 of each sample and 1 on average (measured: 3 and 0.2).
    encode "$name" lossy -d 1 -e 3
    emit "$out/$name.lossy.jxl" "$out/$name.pam" 8 1 source
    rm -f "$out/$name.png"
    continue
  fi
  encode "$name" lossless -d 0
  if [ "$name" = rgba16 ]; then
    # cjxl stores this picture's alpha in 8 bits (its source's alpha holds only such
    # values). Debian's x86_64 library then gives colour samples up to 1 off the
    # source's (measured: 1, on 15 % of the samples; the i686 build gives them
    # exactly): within 1 of each sample after compositing.
    emit "$out/$name.lossless.jxl" "$out/$name.pam" 1 0.5 source
  else
    emit "$out/$name.lossless.jxl" "$out/$name.pam" 0 0 source
  fi
  case "$name" in
    rgb8-smooth | rgba8 | grey8 | animation | orientation6)
      # Lossy too; the smooth one also against its source, with the bound above
      # (measured: 5 and 0.46); the busy ones are all edges, which VarDCT blurs.
      encode "$name" lossy -d 1
      if [ "$name" = rgb8-smooth ]; then emit "$out/$name.lossy.jxl" "$out/$name.pam" 8 1 source; fi
      ;;
  esac
done

# Damaged files: cut short, and a bare codestream's signature before noise. djxl
# refuses both, and so must the plug-in.
head -c "$(($(stat -c %s "$out/large.lossy.jxl") / 2))" "$out/large.lossy.jxl" >"$out/truncated.jxl"
{ printf '\377\012'; head -c 2000 "$out/rgb8.lossless.jxl" | tail -c 1000 | tr '\000-\377' '\200-\377\000-\177'; } >"$out/noise.jxl"
for f in truncated noise; do
  if djxl "$out/$f.jxl" "$out/$f.png" >/dev/null 2>&1; then
    echo "oracle_jxl: djxl reads $f.jxl" >&2
    exit 1
  fi
  emit "$out/$f.jxl" - 0 0 djxl
done
echo "oracle_jxl: $(wc -l <"$manifest") comparisons"
