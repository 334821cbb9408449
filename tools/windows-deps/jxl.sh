# libjxl 0.7, for the JPEG XL plug-in: the decoder library and its thread pool, over
# the highway, brotli and Little CMS built before it; no tools, no bundled copies.
cmake -S "$SRC" -B "$WORK" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -Wno-dev \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_TESTING=OFF -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF \
  -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF \
  -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF \
  -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_FUZZERS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF \
  -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_WARNINGS_AS_ERRORS=OFF \
  -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_BUNDLE_SKCMS=OFF -DJPEGXL_BUNDLE_LIBPNG=OFF \
  -DJPEGXL_FORCE_SYSTEM_BROTLI=ON -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON \
  -DHWY_INCLUDE_DIR="$PREFIX/include" -DHWY_LIBRARY="$PREFIX/lib/libhwy.a" \
  -DBROTLI_INCLUDE_DIR="$PREFIX/include" \
  -DBROTLICOMMON_LIBRARY="$PREFIX/lib/libbrotlicommon-static.a" \
  -DBROTLIDEC_LIBRARY="$PREFIX/lib/libbrotlidec-static.a" \
  -DBROTLIENC_LIBRARY="$PREFIX/lib/libbrotlienc-static.a" \
  -DLCMS2_INCLUDE_DIR="$PREFIX/include" -DLCMS2_LIBRARY="$PREFIX/lib/liblcms2.a"
cmake --build "$WORK" --target jxl_dec-static jxl_threads-static
mkdir -p "$PREFIX/include/jxl"
cp "$SRC"/lib/include/jxl/*.h "$WORK"/lib/include/jxl/*.h "$PREFIX/include/jxl/"
# Named libjxl_dec(-static).a and libjxl_threads(-static).a as the target decides.
cp "$(ls "$WORK"/lib/libjxl_dec*.a | head -n 1)" "$PREFIX/lib/libjxl_dec.a"
cp "$(ls "$WORK"/lib/libjxl_threads*.a | head -n 1)" "$PREFIX/lib/libjxl_threads.a"
