// Deliberately straightforward versions of the four effects: each reads the
// effect's algorithm line by line, with no precomputation and no reordering. The tests
// and benchmarks compare the real effects with them frame by frame.
#pragma once

#include <cstdint>
#include <vector>

#include "image/dib_image.h"

namespace oracle {

// The picture in the effects' copy layout: rows from the top, blue, green, red.
std::vector<std::uint8_t> CopyPicture(CDibImage& image);

class Fire {
 public:
  Fire(CDibImage* image, std::uint32_t seed);
  void Step();
  static void BuildPalette(std::uint8_t* table, const int* values, int count, const int* points);

  std::vector<std::uint8_t> heat;
  std::uint8_t red[256], green[256], blue[256];

 private:
  int Rand();
  CDibImage* image_;
  int w_, h_;
  std::uint32_t seed_;
  std::uint32_t state_ = 1;
  std::vector<std::uint8_t> source_;
};

class Ripple {
 public:
  // `phase`: the phase of the first frame.
  explicit Ripple(CDibImage* image, int phase = 1);
  void Step();

 private:
  CDibImage* image_;
  int w_, h_;
  int phase_ = 1;
  std::vector<std::uint8_t> source_;
};

class Tunnel {
 public:
  explicit Tunnel(CDibImage* image);
  void Step();

 private:
  CDibImage* image_;
  int w_, h_;
  int frame_ = 0;
  std::vector<std::uint8_t> source_;
};

class LifeGame {
 public:
  explicit LifeGame(CDibImage* image);
  void Step();
  double NeighbourSum(const std::uint8_t* p) const;
  int NextValue(const std::uint8_t* p) const;

 private:
  CDibImage* image_;
  int w_, h_;
  std::vector<std::uint8_t> cells_;
};

}  // namespace oracle
