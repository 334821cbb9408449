#!/usr/bin/env bash
# Makes the downloads a Windows user unzips and runs:
#   tools/package.sh [win64] [win32]          (default: both)
# builds the program and its plug-ins for each target (in build/win64, build/win32)
# and writes build/dist/milaro-VERSION-win64.zip and milaro-VERSION-win32.zip. Each
# holds one folder of the same name: the stripped milaro.exe, spi/ with the plug-ins
# of that target's convention (*.sph for 64 bits, *.spi for 32), README.txt (Japanese
# and English) and licenses/ with the licence of every library linked in. VERSION is
# the project's version from CMakeLists.txt.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MILARO_BUILD_DIR:-$top/build}
dist="$build/dist"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(win64 win32)

"$top/tools/setup.sh"
src="$build/deps/src"

# licence FILE NAME: one licence text, copied with Windows line ends.
licence() {
  [ -f "$1" ] || { echo "package: licence text $1 is missing" >&2; exit 1; }
  sed 's/\r*$/\r/' "$1" >"$stage/licenses/$2"
}

for target in "${targets[@]}"; do
  case "$target" in
    win64) arch=x86_64 bits=64 ext=.sph ;;
    win32) arch=i686 bits=32 ext=.spi ;;
    *) echo "usage: package.sh [win64] [win32]" >&2; exit 2 ;;
  esac
  tree="$build/$target"
  echo "== package $target"
  cmake -S "$top" -B "$tree" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
    >"$build/$target.package-configure.log" 2>&1 || { cat "$build/$target.package-configure.log"; exit 1; }
  ninja -C "$tree" milaro milaro_plugins_spi >"$build/$target.package-build.log" 2>&1 ||
    { grep -E -A5 'error|FAILED' "$build/$target.package-build.log" | head -60; exit 1; }
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
  name="milaro-$version-$target"
  stage="$dist/$name"
  rm -rf "$stage" "$dist/$name.zip"
  mkdir -p "$stage/spi" "$stage/licenses"

  "$arch-w64-mingw32-strip" -o "$stage/milaro.exe" "$tree/app/milaro.exe"
  for plugin in "$tree"/app/spi/*"$ext"; do "$arch-w64-mingw32-strip" -o "$stage/spi/$(basename "$plugin")" "$plugin"; done

  # README.txt: UTF-8 with a byte-order mark and Windows line ends, as Notepad reads it.
  { printf '\xef\xbb\xbf'
    sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$bits-bit/g" -e "s/@BITS@/$bits/g" -e "s/@EXT@/$ext/g" \
        -e 's/\r*$/\r/' "$top/tools/package/README.txt.in"; } >"$stage/README.txt"

  licence "$(ls "$src"/libjpeg-turbo-*/LICENSE.md | head -n 1)" libjpeg-turbo.txt
  licence "$(ls "$src"/libjpeg-turbo-*/README.ijg | head -n 1)" libjpeg-turbo-ijg.txt
  licence "$(ls "$src"/libpng1.6-*/LICENSE | head -n 1)" libpng.txt
  licence /usr/share/doc/libz-mingw-w64-dev/copyright zlib.txt
  licence "$(ls "$src"/giflib-*/COPYING | head -n 1)" giflib.txt
  licence "$(ls "$src"/libwebp-*/COPYING | head -n 1)" libwebp.txt
  licence "$(ls "$src"/libwebp-*/PATENTS | head -n 1)" libwebp-patents.txt
  licence "$(ls "$src"/tiff-*/LICENSE.md | head -n 1)" libtiff.txt
  # The C runtime and thread library of mingw-w64, linked in statically.
  licence /usr/share/doc/mingw-w64-common/copyright mingw-w64-runtime.txt

  (cd "$dist" && rm -f "$name.zip" && zip -q -r -X "$name.zip" "$name")
  echo "package: $dist/$name.zip"
done
