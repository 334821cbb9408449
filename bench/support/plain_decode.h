// The libraries alone, the baseline the benchmarks set the readers beside: libjpeg-turbo
// and libpng decoding a 24-bit file with the calls the readers make, rows bottom-up (as
// in a DIB) into `pixels`, DibStride(width, 24) bytes a row. JPEG rows come blue, green,
// red, as the reader delivers them; PNG rows as stored (red, green, blue), without the
// reader's swap.
#pragma once

#include <cstdint>
#include <string>

namespace bench_decode {

void DecodeJpegPlain(const std::string& path, std::uint8_t* pixels);
void DecodePngPlain(const std::string& path, std::uint8_t* pixels);

}  // namespace bench_decode
