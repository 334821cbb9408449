#!/usr/bin/env bash
# The download's means to link the HEIF plug-in again (its libraries libheif and
# libde265 are LGPL-3, linked in statically), used as a user would:
#   relink_test.sh WINE_HOME DIST VERSION TARGET WORK_DIR      (TARGET: win64 or win32)
# TARGET's zip is unzipped; its licence texts are there; its libraries' source packages
# unpack with their checksums verified; relink/'s makefile links milaro-heif from the
# plug-in's objects, with each of its libraries (libheif, libde265, dav1d) taken out of
# lib/ and named on the command line from another folder as a changed build would be
# (so each of the makefile's variables is what the link takes). The result replaces
# the 64-bit download's own HEIF plug-in: a HEIC (decoded by libde265) and an AVIF
# (by dav1d) picture must then be shown by the 64-bit program, the 32-bit plug-in
# through the program's helper (the test needs a session that starts 32-bit programs).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$here/../../tools/wine/run.sh"
source "$here/view_picture.sh"
usage="usage: relink_test.sh WINE_HOME DIST VERSION TARGET WORK_DIR"
home=${1:?$usage}
dist=${2:?$usage}
version=${3:?$usage}
target=${4:?$usage}
work=${5:?$usage}
case "$target" in
  win64) ext=.sph format=pei-x86-64 ;;
  win32) ext=.spi format=pei-i386 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
rm -rf "$work"
mkdir -p "$work/changed"
work=$(cd "$work" && pwd)
export DISPLAY
DISPLAY=$(cat "$home/display")
# A session that cannot run what the test needs has the launcher say so: skipped.
rc=0
"$run" "$home" cmd /c exit 0 || rc=$?
[ $rc -ne 77 ] || exit 77
fail=0

unzip -q "$dist/milaro-$version-$target.zip" -d "$work/$target"
unzip -q "$dist/milaro-$version-win64.zip" -d "$work/program" 2>/dev/null ||
  { echo "FAIL: no 64-bit download"; exit 1; }
download="$work/$target/milaro-$version-$target"
folder="$work/program/milaro-$version-win64"
relink="$download/relink"
[ -f "$relink/Makefile" ] || { echo "FAIL: the $target download has no relink/Makefile"; exit 1; }

# The licence the relink is for, in full: the LGPL and the GPL it adds its permissions to.
for lib in libheif libde265; do
  for title in "GNU LESSER GENERAL PUBLIC LICENSE" "GNU GENERAL PUBLIC LICENSE"; do
    grep -q "$title" "$download/licenses/$lib.txt" || { echo "FAIL: licenses/$lib.txt lacks '$title'"; fail=1; }
  done
  dsc=$(ls "$relink"/source/"${lib}"_*.dsc 2>/dev/null | head -n 1)
  if [ -z "$dsc" ]; then
    echo "FAIL: relink/source has no $lib source package"; fail=1
  elif ! dpkg-source --no-copy -x "$dsc" "$work/source-$lib" >"$work/dpkg-source-$lib.log" 2>&1; then
    echo "FAIL: $lib's source package does not unpack: $(cat "$work/dpkg-source-$lib.log")"; fail=1
  fi
done

# Changed libraries, kept elsewhere and named on the command line.
for lib in libheif libde265 libdav1d; do mv "$relink/lib/$lib.a" "$work/changed/$lib.a"; done
if ! make -C "$relink" LIBHEIF="$work/changed/libheif.a" LIBDE265="$work/changed/libde265.a" \
       LIBDAV1D="$work/changed/libdav1d.a" >"$work/make.log" 2>&1; then
  echo "FAIL: the relink failed:"; cat "$work/make.log"; exit 1
fi
plugin="$relink/milaro-heif$ext"
[ -f "$plugin" ] || { echo "FAIL: the relink wrote no milaro-heif$ext"; exit 1; }
grep -q "file format $format" < <(objdump -f "$plugin") || { echo "FAIL: $plugin is not a $format library"; exit 1; }
for lib in libheif libde265 libdav1d; do
  grep -q "$work/changed/$lib.a" "$work/make.log" || { echo "FAIL: the link did not take the named $lib"; exit 1; }
done

# The relinked plug-in in place of the download's own HEIF plug-in, through the real
# program and its loader.
rm -f "$folder/spi/milaro-heif.sph" "$folder/spi/milaro-heif.spi"
cp "$plugin" "$folder/spi/"
"$run" "$home" reg delete 'HKCU\Software\BRANTOVA' /f >/dev/null 2>&1 || true
for picture_ext in heic avif; do
  picture="$work/Relinked Picture.$picture_ext"
  tolerance=$(quadrants "$picture")
  shows_quadrants "$folder" "$picture" "$tolerance" "$target-$picture_ext"
done
[ $fail -eq 0 ] || exit 1
echo PASS
