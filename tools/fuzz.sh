#!/usr/bin/env bash
# Builds the fuzzers and runs each for a bounded time:
#   tools/fuzz.sh [SECONDS] [TARGET...]      (default 20 s each, every target)
# Corpora live in build/fuzz/corpus/TARGET, seeded from the conformance suites, the test
# pictures of the Debian source packages in build/deps/src and the
# tests' fixtures; crashes are written to build/fuzz/crashes/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MILARO_BUILD_DIR:-$top/build}/fuzz
seconds=${1:-20}
# Scratch files in memory where there is such a folder.
[ -d /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
shift || true
testdata=${MILARO_TESTDATA:-${MILARO_SHARED_DIR:-$top/../shared}/testdata}

mkdir -p "$build"
if ! CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DMILARO_FUZZ=ON -DMILARO_SANITIZE=ON \
     >"$build/configure.log" 2>&1 || ! ninja -C "$build" >"$build/build.log" 2>&1; then
  echo "fuzz: the fuzzers did not build" >&2
  tail -n 30 "$build/configure.log" "$build/build.log" 2>/dev/null >&2
  exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(cd "$build/fuzz" && ls *_fuzzer))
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
  for f in "$build"/../deps/src/giflib-*/pic/*.gif; do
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

mkdir -p "$build/crashes"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  case "$t" in
    bmp_fuzzer) seed "$corpus" '*.bmp' "$testdata/bmpsuite" "$top/tests/data" ;;
    jpeg_fuzzer) seed "$corpus" '*.jp*g' "$top/tests/data" "$build/../deps/src" ;;
    plugin_fuzzer) seed_derived "$corpus" 0 '\001\000\000\000\000\000\000\000' "$testdata/bmpsuite" ;;
    conversion_fuzzer) seed_derived "$corpus" 14 '' "$testdata/bmpsuite" ;;
    png_fuzzer) seed "$corpus" '*.png' "$testdata/pngsuite" "$top/tests/data" "$build/../deps/src" ;;
    gif_spi_fuzzer) seed "$corpus" '*.gif' "$build/../deps/src" ;;
    webp_spi_fuzzer) seed "$corpus" '*.webp' "$build/../deps/src"; seed_webp "$corpus" ;;
    tiff_spi_fuzzer) seed "$corpus" '*.tif*' "$build/../deps/src"; seed_tiff "$corpus" ;;
  esac
  [ -n "$(ls -A "$corpus")" ] || printf 'seed' >"$corpus/seed"
  echo "== fuzz $t for ${seconds}s"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$build/crashes/$t-" -print_final_stats=1 "$corpus" 2>"$build/$t.log"; then
    tail -n 40 "$build/$t.log"
    status=1
  fi
  grep -E 'stat::number_of_executed_units' "$build/$t.log" || true
done
exit $status
