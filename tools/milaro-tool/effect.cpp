// milaro-tool effect: runs one of the demo effects for N frames on a picture and
// writes the last frame as a 24-bit BMP.
//
//   milaro-tool effect fire|ripple|tunnel|lifegame --frames N [--seed S] [--time]
//               INPUT|--gen WxH OUTPUT.bmp
//
// Frames run in sequence through the effect's own Step on this thread. --time prints
// the milliseconds of making the effect and its set-up, "setup_ms=12.34", then the
// mean milliseconds per Step as the last line, "ms_per_frame=12.34".
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "files/picture_file.h"
#include "effects/effect.h"
#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "image/dib_image.h"
#include "tools/milaro-tool/bmp_writer.h"
#include "tools/milaro-tool/commands.h"

namespace {

constexpr int kMaxGenSide = 16384;

int UsageError(const char* what) {
  std::fprintf(stderr, "milaro-tool effect: %s\n", what);
  std::fprintf(stderr,
               "usage: milaro-tool effect fire|ripple|tunnel|lifegame --frames N [--seed S] [--time]"
               " INPUT|--gen WxH OUTPUT.bmp\n");
  return 2;
}

bool ParseUnsigned(const char* text, std::uint64_t max, std::uint64_t* value) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  *value = parsed;
  return true;
}

bool ParseSize(const char* text, int* width, int* height) {
  const char* x = text ? std::strchr(text, 'x') : nullptr;
  if (!x) return false;
  const std::string w(text, x);
  std::uint64_t wv = 0, hv = 0;
  if (!ParseUnsigned(w.c_str(), kMaxGenSide, &wv) || !ParseUnsigned(x + 1, kMaxGenSide, &hv)) return false;
  if (wv == 0 || hv == 0) return false;
  *width = static_cast<int>(wv);
  *height = static_cast<int>(hv);
  return true;
}

// A deterministic test picture: gradients, flat blocks and a band of noise.
bool Generate(CDibImage& image, int width, int height) {
  image.Create(width, height, 24);
  if (!image.CreateSection(nullptr)) return false;
  std::uint32_t state = 0x2545F491u;
  for (int y = 0; y < height; ++y) {
    BYTE* row = image.GetPixelAddress(0, y);
    for (int x = 0; x < width; ++x) {
      BYTE* p = row + x * 3;
      if (y < height / 3) {
        p[0] = static_cast<BYTE>(x * 255 / (width > 1 ? width - 1 : 1));
        p[1] = static_cast<BYTE>(y * 255 / (height > 1 ? height - 1 : 1));
        p[2] = static_cast<BYTE>((x + y) & 0xFF);
      } else if (y < 2 * height / 3) {
        const BYTE level = ((x / 16 + y / 16) % 3) * 100;
        p[0] = level;
        p[1] = static_cast<BYTE>(255 - level);
        p[2] = static_cast<BYTE>(level / 2);
      } else {
        for (int c = 0; c < 3; ++c) {
          state = state * 1664525u + 1013904223u;
          p[c] = static_cast<BYTE>(state >> 24);
        }
      }
    }
  }
  return true;
}

std::unique_ptr<CEffect> MakeEffect(const std::string& name, CDibImage* image) {
  if (name == "fire") return std::make_unique<CFireEffect>(nullptr, image);
  if (name == "ripple") return std::make_unique<CRippleEffect>(nullptr, image);
  if (name == "tunnel") return std::make_unique<CTunnelEffect>(nullptr, image);
  if (name == "lifegame") return std::make_unique<CLifeGameEffect>(nullptr, image);
  return nullptr;
}

}  // namespace

int RunEffect(int argc, char** argv) {
  if (argc < 1) return UsageError("no effect named");
  const std::string name = argv[0];
  if (name != "fire" && name != "ripple" && name != "tunnel" && name != "lifegame")
    return UsageError("unknown effect");
  std::uint64_t frames = 0, seed = 0;
  bool haveFrames = false, haveSeed = false, time = false;
  const char* gen = nullptr;
  const char* positional[2] = {nullptr, nullptr};
  int positionals = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" || arg == "--seed" || arg == "--gen") {
      if (i + 1 >= argc) return UsageError("option without a value");
      const char* value = argv[++i];
      if (arg == "--frames") {
        if (!ParseUnsigned(value, 0x7FFFFFFF, &frames)) return UsageError("bad --frames");
        haveFrames = true;
      } else if (arg == "--seed") {
        if (!ParseUnsigned(value, 0xFFFFFFFFu, &seed)) return UsageError("bad --seed");
        haveSeed = true;
      } else {
        gen = value;
      }
    } else if (arg == "--time") {
      time = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      return UsageError("unknown option");
    } else {
      if (positionals == 2) return UsageError("too many arguments");
      positional[positionals++] = argv[i];
    }
  }
  if (!haveFrames) return UsageError("--frames is required");
  if (positionals != (gen ? 1 : 2)) return UsageError("need INPUT (or --gen WxH) and OUTPUT.bmp");
  const char* output = positional[positionals - 1];

  CDibImage image;
  if (gen) {
    int width = 0, height = 0;
    if (!ParseSize(gen, &width, &height)) return UsageError("bad --gen size (WxH, 1 to 16384 each)");
    if (!Generate(image, width, height)) {
      std::fprintf(stderr, "milaro-tool effect: cannot make a %dx%d picture\n", width, height);
      return 1;
    }
  } else {
    // The reader the viewer would choose, as milaro-tool decode does.
    CSpiPluginList noPlugins;
    int width = 0, height = 0;
    if (!ReadPicture(positional[0], noPlugins, image, width, height)) {
      std::fprintf(stderr, "milaro-tool effect: cannot read %s\n", positional[0]);
      return 1;
    }
  }
  if (image.GetBitCount() != 24 || !image.m_pBits) {
    std::fprintf(stderr, "milaro-tool effect: %s is %d-bit; effects run on 24-bit pictures only\n",
                 gen ? "the picture" : positional[0], image.GetBitCount());
    return 1;
  }

  // An effect takes its memory when it is made, as in the viewer, which refuses to
  // start an effect that cannot get it.
  CFrameTimer setUpTimer;
  std::unique_ptr<CEffect> effect;
  auto noMemory = [&] {
    std::fprintf(stderr, "milaro-tool effect: not enough memory to start %s on a %dx%d picture\n",
                 name.c_str(), image.GetWidth(), image.GetHeight());
    return 1;
  };
  try {
    effect = MakeEffect(name, &image);
  } catch (const std::bad_alloc&) {
    return noMemory();
  } catch (const std::length_error&) {
    return noMemory();
  }
  if (haveSeed) effect->m_nSeed = static_cast<std::uint32_t>(seed);
  effect->SetUp();
  const double setUpSeconds = setUpTimer.GetElapsed();
  double seconds = 0.0;
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    CFrameTimer timer;
    effect->Step();
    seconds += timer.GetElapsed();
  }
  effect.reset();

  if (!WriteBmp(output, image)) {
    std::fprintf(stderr, "milaro-tool effect: cannot write %s\n", output);
    return 1;
  }
  if (time) {
    std::printf("setup_ms=%.2f\n", setUpSeconds * 1000.0);
    std::printf("ms_per_frame=%.2f\n", frames ? seconds * 1000.0 / static_cast<double>(frames) : 0.0);
  }
  return 0;
}
