# Little CMS, libjxl's colour management (for pictures turned from XYB into sRGB).
# Autotools only: configured for the MinGW-w64 host, without its optional libraries.
cd "$WORK"
"$SRC/configure" --host="$CROSS" --prefix="$PREFIX" --enable-static --disable-shared \
  --without-jpeg --without-tiff --without-zlib CC="$CROSS-gcc-posix" CFLAGS=-O2
make -j"$(nproc)" -C src install
make -C include install
