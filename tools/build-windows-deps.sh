#!/usr/bin/env bash
# Builds libjpeg-turbo (API 62, with its SIMD code) and libpng for the program, and
# giflib, libwebp and libtiff for its plug-ins, as static libraries for both Windows
# targets, from Debian's source packages, into a cache folder:
#   DEST/src          unpacked sources (their test pictures serve the conformance tests)
#   DEST/<arch>       include/ and lib/ per target (x86_64, i686)
# A library whose stamp file exists for a target is not built again.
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
gif_src=$(fetch giflib 'giflib-[0-9]*/')
webp_src=$(fetch libwebp 'libwebp-[0-9]*/')
tiff_src=$(fetch tiff 'tiff-[0-9]*/')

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

# The plug-ins' libraries, each with a stamp of its own so that a cache made before
# they were added only gains them.
for arch in x86_64 i686; do
  out="$dest/$arch"
  tc="$top/cmake/mingw-$arch.cmake"
  work="$dest/build-$arch"
  if [ ! -f "$out/.built-gif" ]; then
    echo "setup: building giflib for Windows $arch"
    # giflib has only a Makefile for Unix: its library sources are compiled directly.
    rm -rf "$work/gif" && mkdir -p "$work/gif" "$out/include" "$out/lib"
    for f in dgif_lib egif_lib gifalloc gif_err gif_hash openbsd-reallocarray quantize; do
      "$arch-w64-mingw32-gcc-posix" -O2 -c "$gif_src/$f.c" -o "$work/gif/$f.o"
    done
    "$arch-w64-mingw32-ar" rcs "$out/lib/libgif.a" "$work"/gif/*.o
    cp "$gif_src/gif_lib.h" "$out/include/"
    touch "$out/.built-gif"
  fi
  if [ ! -f "$out/.built-webp" ]; then
    echo "setup: building libwebp for Windows $arch"
    rm -rf "$work/webp"
    cmake -S "$webp_src" -B "$work/webp" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -Wno-dev \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_SHARED_LIBS=OFF \
      -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
      -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
      -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF >/dev/null
    cmake --build "$work/webp" --target install >/dev/null
    touch "$out/.built-webp"
  fi
  if [ ! -f "$out/.built-tiff" ]; then
    echo "setup: building libtiff for Windows $arch"
    # Deflate through zlib and JPEG through the libjpeg-turbo above; the codecs that
    # need further libraries are left out.
    rm -rf "$work/tiff"
    cmake -S "$tiff_src" -B "$work/tiff" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -Wno-dev \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_SHARED_LIBS=OFF \
      -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
      -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF \
      -Dwebp=OFF -Dlibdeflate=OFF -Djpeg12=OFF \
      -DZLIB_LIBRARY=/usr/$arch-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$arch-w64-mingw32/include \
      -DJPEG_LIBRARY="$out/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$out/include" >/dev/null
    cmake --build "$work/tiff" --target install >/dev/null
    touch "$out/.built-tiff"
  fi
done
