// How large a picture the running program takes through its own path: the document
// opens a.jpg of the folder named in MILARO_LIMITS_FOLDER, steps to b.jpg (which
// decodes c.jpg ahead), steps to c.jpg, and then starts and stops each effect. Not a
// test of its own: tools/memory-limits.sh runs it on pictures of one size after another
// under the 32-bit runner and reads the lines it prints, "open yes", "step no", ...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/resource.h"
#include "tests/app/app_harness.h"

namespace {

using namespace app_test;

// An hour: an emulated decode of a picture near 2 GB takes minutes.
constexpr int kLongMs = 3600 * 1000;

void Report(const char* what, bool yes) {
  std::printf("%s %s\n", what, yes ? "yes" : "no");
  std::fflush(stdout);
}

class MemoryLimits : public RunningAppTest {
 protected:
  // A step that fails asks whether to wrap around: answered no.
  bool Step(const std::string& to) {
    {
      DialogAnswerer answerer([](HWND dlg) { ::PostMessageW(dlg, WM_COMMAND, IDNO, 0); }, kLongMs / 1000);
      Command(ID_FILE_NEXT);
    }
    return Doc()->m_strPath == to;
  }
  static bool AheadDone() {
    return PumpUntil(kLongMs, [] { return !Doc()->Browser().Loader().PrefetchBusy(); });
  }
};

std::string Lower(std::string path) {
  for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return path;
}

TEST_F(MemoryLimits, OpenStepAndStartEachEffect) {
  const char* folder = std::getenv("MILARO_LIMITS_FOLDER");
  if (!folder || !*folder) GTEST_SKIP() << "MILARO_LIMITS_FOLDER names no folder";
  const std::string a = std::string(folder) + "\\a.jpg";
  const std::string b = std::string(folder) + "\\b.jpg";
  const std::string c = std::string(folder) + "\\c.jpg";
  const bool opened = Doc()->OpenPicture(a) != FALSE;
  Report("open", opened);
  if (!opened) return;
  Report("step", Step(Lower(b)));
  Report("ahead-done", AheadDone());
  const int used = Doc()->Browser().Loader().PrefetchesUsed();
  const bool stepped = Step(Lower(c));
  Report("second-step", stepped);
  Report("ahead-used", stepped && Doc()->Browser().Loader().PrefetchesUsed() == used + 1);
  const struct {
    const char* name;
    UINT id;
  } effects[] = {{"fire", ID_DEMO_FIRE}, {"ripple", ID_DEMO_RIPPLE}, {"tunnel", ID_DEMO_TUNNEL},
                 {"lifegame", ID_DEMO_LIFEGAME}};
  for (const auto& effect : effects) {
    Command(effect.id);
    Report(effect.name, ViewObject()->m_effect.HasEffect());
    // Stopping interrupts the set-up the first frame began.
    Command(ID_DEMO_STOP);
  }
  Report("picture-kept", Doc()->m_nWidth > 0 && Doc()->m_pDib->m_hBitmap != nullptr);
}

}  // namespace
