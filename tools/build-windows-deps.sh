#!/usr/bin/env bash
# Builds the third-party libraries of the Windows targets as static libraries, from
# Debian's source packages, into the cache that tools/windows-deps-dir.sh names:
#   CACHE/src                  unpacked sources (their test pictures serve the tests)
#   CACHE/ARCH-gcc-VERSION     include/ and lib/ per target and toolchain
# Each library is built by its recipe, tools/windows-deps/NAME.sh, and stamped with
# its source package's version and a digest of the recipe: a library whose stamp is
# there is not built again, so a machine builds each once for every clone on it.
#   build-windows-deps.sh [CACHE]       (default: what windows-deps-dir.sh says)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export MILARO_DEPS_DIR=${1:-$("$top/tools/windows-deps-dir.sh")}
dest=$MILARO_DEPS_DIR
mkdir -p "$dest/src"
# Two set-ups at once (two clones) take turns instead of building into one folder.
exec 9>"$dest/.lock"
flock 9

# The libraries in build order (a library comes after those it is built against):
# recipe name and Debian source package.
libraries=(
  "jpeg libjpeg-turbo"
  "png libpng1.6"
  "gif giflib"
  "webp libwebp"
  "tiff tiff"
  "de265 libde265"
  "dav1d dav1d"
  "heif libheif"
  "highway highway"
  "brotli brotli"
  "lcms2 lcms2"
  "jxl jpeg-xl"
)

fetch() {  # fetch PACKAGE: prints the unpacked source folder, fetching it if missing
  local d v ok=0
  d=$(ls -d "$dest"/src/"$1"-[0-9]*/ 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -z "$d" ]; then
    # The newest source version can be missing from a mirror that already lists it:
    # try each listed version, newest first.
    for v in "" $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -rV); do
      if (cd "$dest/src" && apt-get source -qq "$1${v:+=$v}" >/dev/null 2>&1); then ok=1; break; fi
    done
    # A security update can be listed for a source whose files the mirror lacks, and
    # then shadows the release's version of the same name: ask for the release's.
    if [ $ok -eq 0 ]; then
      . /etc/os-release
      (cd "$dest/src" && apt-get source -qq "$1/${VERSION_CODENAME:-stable}" >/dev/null 2>&1) && ok=1
    fi
    [ $ok -eq 1 ] || { echo "setup: apt-get source $1 failed" >&2; exit 1; }
    d=$(ls -d "$dest"/src/"$1"-[0-9]*/ | sort -V | tail -n 1)
  fi
  echo "${d%/}"
}

for arch in x86_64 i686; do
  prefix=$("$top/tools/windows-deps-dir.sh" "$arch")
  mkdir -p "$prefix/include" "$prefix/lib"
  for entry in "${libraries[@]}"; do
    read -r name package <<<"$entry"
    recipe="$top/tools/windows-deps/$name.sh"
    src=$(fetch "$package")
    version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
    digest=$(sha256sum "$recipe" | cut -c1-12)
    stamp="$prefix/.built-$name-${version//[^A-Za-z0-9.+_-]/_}-$digest"
    [ -f "$stamp" ] && continue
    echo "setup: building $package $version for Windows $arch"
    work="$dest/build/$arch/$name"
    rm -rf "$work" && mkdir -p "$work"
    rm -f "$prefix"/.built-"$name"-*
    ARCH=$arch CROSS=$arch-w64-mingw32 PREFIX=$prefix WORK=$work SRC=$src \
      TOOLCHAIN="$top/cmake/mingw-$arch.cmake" ZLIB=/usr/$arch-w64-mingw32/lib/libz.a \
      ZLIB_INCLUDE=/usr/$arch-w64-mingw32/include \
      bash -euo pipefail "$recipe" >"$work.log" 2>&1 ||
      { tail -n 40 "$work.log" >&2; echo "setup: building $package for $arch failed (log: $work.log)" >&2; exit 1; }
    touch "$stamp"
  done
done
