# brotli, for libjxl's compressed boxes; its static libraries (*-static.a) only.
cmake -S "$SRC" -B "$WORK" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -Wno-dev \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBROTLI_DISABLE_TESTS=ON
cmake --build "$WORK" --target brotlicommon-static brotlidec-static brotlienc-static
cp "$WORK"/libbrotlicommon-static.a "$WORK"/libbrotlidec-static.a "$WORK"/libbrotlienc-static.a "$PREFIX/lib/"
mkdir -p "$PREFIX/include/brotli"
cp "$SRC"/c/include/brotli/*.h "$PREFIX/include/brotli/"
