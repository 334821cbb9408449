// Writes a folder of camera-size pictures for tools/step-timing.sh:
//   make_photo_folder FOLDER COUNT [WIDTH HEIGHT]
// photo0.jpg, photo1.jpg, ... (quality 90); every fourth one a PNG instead when the
// environment names MILARO_PHOTOS_PNG=1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/photos.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_photo_folder FOLDER COUNT [WIDTH HEIGHT]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int width = argc > 4 ? std::atoi(argv[3]) : 6000;
  const int height = argc > 4 ? std::atoi(argv[4]) : 4000;
  const char* png = std::getenv("MILARO_PHOTOS_PNG");
  const bool withPng = png && std::string(png) == "1";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const auto rgb = bench_photos::MakePhoto(width, height, i);
    const bool asPng = withPng && i % 4 == 3;
    const std::string path = (folder / ("photo" + std::to_string(i) + (asPng ? ".png" : ".jpg"))).string();
    const bool ok = asPng ? bench_photos::WritePng(path, rgb, width, height)
                          : bench_photos::WriteJpeg(path, rgb, width, height, 90);
    if (!ok) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s %lld\n", path.c_str(), static_cast<long long>(std::filesystem::file_size(path)));
  }
  return 0;
}
