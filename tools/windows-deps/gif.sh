# giflib, for the GIF plug-in. It has only a Makefile for Unix: its library sources are
# compiled directly.
for f in dgif_lib egif_lib gifalloc gif_err gif_hash openbsd-reallocarray quantize; do
  "$CROSS-gcc-posix" -O2 -c "$SRC/$f.c" -o "$WORK/$f.o"
done
"$CROSS-ar" rcs "$PREFIX/lib/libgif.a" "$WORK"/*.o
cp "$SRC/gif_lib.h" "$PREFIX/include/"
