# dav1d, the AV1 decoder of the HEIF plug-in (AVIF): 8 and 16 bits, with its
# assembly, no tools or tests. Meson cross-builds from a cross file of its own.
case $ARCH in
  x86_64) cpu_family=x86_64 cpu=x86_64 ;;
  i686) cpu_family=x86 cpu=i686 ;;
esac
cat >"$WORK/cross.txt" <<CROSS
[binaries]
c = '$CROSS-gcc-posix'
cpp = '$CROSS-g++-posix'
ar = '$CROSS-ar'
strip = '$CROSS-strip'
windres = '$CROSS-windres'
nasm = 'nasm'
[host_machine]
system = 'windows'
cpu_family = '$cpu_family'
cpu = '$cpu'
endian = 'little'
CROSS
meson setup "$WORK/build" "$SRC" --cross-file "$WORK/cross.txt" --prefix "$PREFIX" --libdir lib \
  --buildtype release --default-library static -Denable_tools=false -Denable_tests=false \
  -Denable_examples=false -Denable_docs=false -Dbitdepths=8,16 -Denable_asm=true
ninja -C "$WORK/build" install
