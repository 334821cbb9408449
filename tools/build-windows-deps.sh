#!/usr/bin/env bash
# Builds libjpeg-turbo (API 62, with its SIMD code) and libpng as static libraries for
# both Windows targets, from Debian's source packages, into a cache folder:
#   DEST/src          unpacked sources
#   DEST/<arch>       include/ and lib/ per target (x86_64, i686)
# A target whose stamp file exists is not built again.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dest=${1:?usage: build-windows-deps.sh DEST}
mkdir -p "$dest/src"
dest=$(cd "$dest" && pwd)

fetch() {  # $1 source package, $2 glob of the unpacked folder
  local d
  d=$(ls -d "$dest"/src/$2 2>/dev/null | head -n 1 || true)
  if [ -z "$d" ]; then
    # The newest source version can be missing from a mirror that already lists it:
    # try each listed version, newest first.
    local v ok=0
    for v in "" $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -rV); do
      if (cd "$dest/src" && apt-get source -qq "$1${v:+=$v}" >/dev/null 2>&1); then ok=1; break; fi
    done
    [ $ok -eq 1 ] || { echo "setup: apt-get source $1 failed" >&2; exit 1; }
    d=$(ls -d "$dest"/src/$2 | head -n 1)
  fi
  echo "$d"
}

jpeg_src=$(fetch libjpeg-turbo 'libjpeg-turbo-[0-9]*/')
png_src=$(fetch libpng1.6 'libpng1.6-[0-9]*/')

for arch in x86_64 i686; do
  out="$dest/$arch"
  stamp="$out/.built"
  [ -f "$stamp" ] && continue
  echo "setup: building libjpeg-turbo and libpng for Windows $arch"
  tc="$top/cmake/mingw-$arch.cmake"
  rm -rf "$dest/build-$arch"
  cmake -S "$jpeg_src" -B "$dest/build-$arch/jpeg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" \
    -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_JPEG8=OFF -DWITH_JPEG7=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    -DCMAKE_ASM_NASM_COMPILER=nasm >/dev/null
  cmake --build "$dest/build-$arch/jpeg" --target install >/dev/null
  cmake -S "$png_src" -B "$dest/build-$arch/png" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" \
    -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_EXECUTABLES=ON \
    -DZLIB_LIBRARY=/usr/$arch-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$arch-w64-mingw32/include >/dev/null
  cmake --build "$dest/build-$arch/png" --target install >/dev/null
  touch "$stamp"
done
