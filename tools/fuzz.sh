#!/usr/bin/env bash
# Builds the fuzzers and runs each for a bounded time:
#   tools/fuzz.sh [SECONDS] [TARGET...]      (default 20 s each, every target)
# Corpora live in build/fuzz/corpus/TARGET, seeded from the conformance suites, the test
# pictures of the Debian source packages the set-up unpacked and the
# tests' fixtures; crashes are written to build/fuzz/crashes/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/flavours.sh"
fuzz_tree=$build/fuzz
seconds=${1:-20}
# Scratch files in memory where there is such a folder.
[ -d /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
shift || true
sources=$("$top/tools/windows-deps-dir.sh")/src
testdata=${MILARO_TESTDATA:-$shared/testdata}

if ! flavour_build fuzz; then
  echo "fuzz: the fuzzers did not build" >&2
  exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(cd "$fuzz_tree/fuzz" && ls *_fuzzer))
fi

seed() {  # seed TARGET: copies the suite files that fit the target into its corpus
  local corpus=$1 pattern=$2
  shift 2
  for d in "$@"; do
    [ -d "$d" ] || continue
    find "$d" -type f -iname "$pattern" -size -200k -exec cp -n {} "$corpus/" \; 2>/dev/null || true
  done
}

# seed_derived TARGET SKIP PREFIX DIR...: the suite's BMP files without their first SKIP
# bytes, behind the printf text PREFIX (the plug-in fuzzer's control block).
seed_derived() {
  local corpus=$1 skip=$2 prefix=$3
  shift 3
  for d in "$@"; do
    [ -d "$d" ] || continue
    find "$d" -type f -iname '*.bmp' -size -200k -print0 | while IFS= read -r -d '' f; do
      out="$corpus/$(basename "$f")"
      [ -e "$out" ] || { printf "$prefix"; tail -c +$((skip + 1)) "$f"; } >"$out"
    done
  done
}

# seed_webp CORPUS: the WebP kinds the source package lacks, made with Debian's
# encoders from the test pictures: lossy, lossless, with alpha, and animations.
seed_webp() {
  local corpus=$1 f
  for f in "$top"/tests/data/*.png "$testdata"/pngsuite/basn6a08.png "$testdata"/pngsuite/tbbn3p08.png; do
    [ -f "$f" ] || continue
    cwebp -quiet -q 40 "$f" -o "$corpus/lossy-$(basename "$f").webp" 2>/dev/null || true
    cwebp -quiet -lossless "$f" -o "$corpus/lossless-$(basename "$f").webp" 2>/dev/null || true
  done
  for f in "$sources"/giflib-*/pic/*.gif; do
    [ -f "$f" ] || continue
    gif2webp -quiet "$f" -o "$corpus/anim-$(basename "$f").webp" 2>/dev/null || true
  done
  find "$corpus" -name '*.webp' -size +200k -delete
}

# seed_tiff CORPUS: the TIFF kinds the plug-in reads from their samples, which the
# source package lacks, made by ImageMagick: grey and CMYK with alpha, 16-bit CMYK,
# tiles, LZW, and the orientations that turn the picture.
seed_tiff() {
  local corpus=$1
  local picture=(-size 24x16 gradient:red-blue '(' -size 24x16 gradient:white-black ')' -alpha off
                 -compose copy_opacity -composite)
  convert "${picture[@]}" -colorspace Gray -depth 16 "$corpus/grey16-alpha.tif" 2>/dev/null || true
  convert "${picture[@]}" -colorspace Gray -depth 16 -define tiff:alpha=associated -orient RightTop \
    "$corpus/grey16-assoc-righttop.tif" 2>/dev/null || true
  convert "${picture[@]}" -colorspace CMYK -depth 8 "$corpus/cmyk-alpha.tif" 2>/dev/null || true
  convert "${picture[@]}" -colorspace CMYK -depth 16 -define tiff:tile-geometry=16x16 -compress lzw \
    "$corpus/cmyk16-alpha-tiled.tif" 2>/dev/null || true
  convert -size 24x16 gradient:red-blue -colorspace CMYK -depth 16 -orient LeftBottom \
    "$corpus/cmyk16-leftbottom.tif" 2>/dev/null || true
  convert -size 24x16 gradient:red-blue -depth 8 -orient LeftTop "$corpus/rgb-lefttop.tif" 2>/dev/null || true
  convert "${picture[@]}" -depth 16 -orient RightBottom "$corpus/rgb16-alpha-rightbottom.tif" 2>/dev/null || true
}

# seed_heif CORPUS: the HEIF plug-in's conformance pictures (made by its test's script
# with Debian's encoders), the HEIC and AVIF files of libheif's source package and the
# damaged files of its tests.
seed_heif() {
  local corpus=$1 made="$fuzz_tree/heif-oracle"
  [ -f "$made/manifest.tsv" ] || bash "$top/tests/spi/heif_oracle.sh" "$sources" "$made" >/dev/null 2>&1 || true
  for p in '*.heic' '*.avif' '*.heif'; do seed "$corpus" "$p" "$made/made" "$sources" "$top/tests/spi/data"; done
}

# seed_jxl CORPUS: the JPEG XL plug-in's conformance pictures (made by its test's script
# with Debian's cjxl: lossless and lossy, grey, alpha, 16 bits, orientations, an
# animation, damaged files); the large ones are left out by seed's size bound.
seed_jxl() {
  local corpus=$1 made="$fuzz_tree/jxl-oracle"
  [ -f "$made/manifest.tsv" ] || bash "$top/tests/spi/oracle_jxl.sh" "$made" >/dev/null 2>&1 || true
  seed "$corpus" '*.jxl' "$made"
}

mkdir -p "$fuzz_tree/crashes"
status=0
for t in "${targets[@]}"; do
  corpus="$fuzz_tree/corpus/$t"
  mkdir -p "$corpus"
  case "$t" in
    bmp_fuzzer) seed "$corpus" '*.bmp' "$testdata/bmpsuite" "$top/tests/data" ;;
    jpeg_fuzzer) seed "$corpus" '*.jp*g' "$top/tests/data" "$sources" ;;
    plugin_fuzzer) seed_derived "$corpus" 0 '\001\000\000\000\000\000\000\000' "$testdata/bmpsuite" ;;
    conversion_fuzzer) seed_derived "$corpus" 14 '' "$testdata/bmpsuite" ;;
    png_fuzzer) seed "$corpus" '*.png' "$testdata/pngsuite" "$top/tests/data" "$sources" ;;
    gif_spi_fuzzer) seed "$corpus" '*.gif' "$sources" ;;
    webp_spi_fuzzer) seed "$corpus" '*.webp' "$sources"; seed_webp "$corpus" ;;
    tiff_spi_fuzzer) seed "$corpus" '*.tif*' "$sources"; seed_tiff "$corpus" ;;
    heif_spi_fuzzer) seed_heif "$corpus" ;;
    jxl_spi_fuzzer) seed_jxl "$corpus" ;;
  esac
  [ -n "$(ls -A "$corpus")" ] || printf 'seed' >"$corpus/seed"
  echo "== fuzz $t for ${seconds}s"
  if ! "$fuzz_tree/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$fuzz_tree/crashes/$t-" -print_final_stats=1 "$corpus" 2>"$fuzz_tree/$t.log"; then
    tail -n 40 "$fuzz_tree/$t.log"
    status=1
  fi
  grep -E 'stat::number_of_executed_units' "$fuzz_tree/$t.log" || true
done
exit $status
