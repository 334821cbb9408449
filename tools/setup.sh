#!/usr/bin/env bash
# Installs whatever the project needs that is missing, then builds the third-party
# libraries for the Windows targets into their cache outside the checkout
# (tools/windows-deps-dir.sh). Idempotent: a second
# run with everything present only checks and returns.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MILARO_BUILD_DIR:-$top/build}

if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev clang libclang-rt-14-dev python3
  libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev zlib1g-dev googletest libgtest-dev libbenchmark-dev
  libgif-dev libwebp-dev libtiff-dev webp libtiff-tools zip unzip
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix libz-mingw-w64-dev nasm
  wine64 xvfb xdotool x11-utils imagemagick fonts-ipafont-gothic locales
  nsis 7zip
  libheif-dev libde265-dev libdav1d-dev libheif-examples libavif-bin libavif-dev meson
  libjxl-dev libjxl-tools perl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Debian source packages are needed to build the Windows libraries.
enable_sources() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ] && ! grep -q 'deb-src' "$f"; then
    $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    return 0
  fi
  if [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee -a /etc/apt/sources.list >/dev/null
    return 0
  fi
  return 1
}

need_update=0
enable_sources && need_update=1
if [ ${#missing[@]} -gt 0 ]; then need_update=1; fi
if [ $need_update -eq 1 ]; then
  echo "setup: installing ${missing[*]:-(source lists only)}"
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# The Wine tests run with the Japanese ANSI code page, which needs the locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'; then
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/; s/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi

"$top/tools/build-windows-deps.sh"
