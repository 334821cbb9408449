#!/usr/bin/env bash
# Where the third-party libraries built for Windows are kept, outside any checkout, so
# that every clone on a machine shares one build of them:
#   windows-deps-dir.sh          the cache folder: $MILARO_DEPS_DIR, else
#                                ${XDG_CACHE_HOME:-~/.cache}/milaro/windows-deps
#   windows-deps-dir.sh ARCH     the install prefix for ARCH (x86_64 or i686) built with
#                                the toolchain installed now: CACHE/ARCH-gcc-VERSION,
#                                VERSION being the Debian version of that MinGW-w64
#                                compiler and of the runtime it links against.
# The CMake build and tools/build-windows-deps.sh both ask this script, so they agree.
set -euo pipefail
dir=${MILARO_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/milaro/windows-deps}
arch=${1:-}
if [ -z "$arch" ]; then echo "$dir"; exit 0; fi
case "$arch" in
  x86_64) pkg=gcc-mingw-w64-x86-64-posix ;;
  i686) pkg=gcc-mingw-w64-i686-posix ;;
  *) echo "windows-deps-dir.sh: unknown target $arch" >&2; exit 2 ;;
esac
version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
key="$(version "$pkg")_$(version mingw-w64-common)"
echo "$dir/$arch-gcc-${key//[^A-Za-z0-9.+_-]/_}"
