// How large a picture the running program takes through its own path: the program
// opens a.jpg of the folder named in MILARO_LIMITS_FOLDER, steps to b.jpg (which
// decodes c.jpg ahead), steps to c.jpg, and then starts each effect (started: its
// first frame drawn) and stops it. Not a test of its own: tools/memory-limits.sh runs
// it on pictures of one size after another under the 32-bit runner and reads the lines
// it prints, "open yes", "step no", ... What fails must fail cleanly, and the probe
// checks that it does: a refused step or effect leaves the picture shown as it was, an
// effect either draws frames or says it could not start, the decode ahead ends.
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
  // What the user sees: the caption, the size pane and the picture held.
  struct Shown {
    std::wstring caption, size;
    bool picture;
    bool operator==(const Shown&) const = default;
  };
  static Shown Showing() { return {WindowText(Frame()), PaneText(1), Doc()->m_pDib->m_hBitmap != nullptr}; }

  // A step to `to`; one that fails asks whether to wrap around, answered no, and
  // leaves what was shown as it was.
  bool Step(const std::string& to) {
    const Shown before = Showing();
    {
      DialogAnswerer answerer([](HWND dlg) { ::PostMessageW(dlg, WM_COMMAND, IDNO, 0); }, kLongMs / 1000);
      Command(ID_FILE_NEXT);
    }
    const bool stepped = WindowText(Frame()) == L" Milaro [" + Lower(to) + L"]";
    if (!stepped) {
      EXPECT_TRUE(Showing() == before) << "a failed step changed what is shown";
    }
    return stepped;
  }
  static bool AheadDone() {
    return PumpUntil(kLongMs, [] { return !Doc()->Browser().Loader().PrefetchBusy(); });
  }
  // Chooses the effect and waits for its first frame (its set-up done): true when one
  // came. An effect that does not start says so in the status bar, runs nothing and
  // leaves the picture as it was. Stopped either way, the picture is shown as before.
  bool Starts(UINT id) {
    const Shown before = Showing();
    static_cast<CMainFrame*>(AfxGetMainWnd())->SetStatusText(0, "");
    Command(id);
    const bool started =
        PumpUntil(kLongMs, [] { return AFrameArrived() || !ViewObject()->m_effect.HasEffect(); }) && AFrameArrived();
    if (!started) {
      EXPECT_FALSE(ViewObject()->m_effect.HasEffect()) << "an effect runs without drawing a frame";
      EXPECT_EQ(PaneText(0), L"メモリが足りないため、エフェクトを開始できません");
      EXPECT_TRUE(Showing() == before);
    }
    // Stopping interrupts a set-up the first frame began.
    Command(ID_DEMO_STOP);
    EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
    EXPECT_TRUE(Showing() == before) << "the effect's stop changed what is shown";
    return started;
  }
};

TEST_F(MemoryLimits, OpenStepAndStartEachEffect) {
  const char* folder = std::getenv("MILARO_LIMITS_FOLDER");
  if (!folder || !*folder) GTEST_SKIP() << "MILARO_LIMITS_FOLDER names no folder";
  const std::string a = std::string(folder) + "\\a.jpg";
  const std::string b = std::string(folder) + "\\b.jpg";
  const std::string c = std::string(folder) + "\\c.jpg";
  const bool opened = OpenFile(a);
  Report("open", opened);
  if (!opened) {
    // Refused: nothing is shown.
    EXPECT_EQ(WindowText(Frame()), L" Milaro ");
    EXPECT_FALSE(Doc()->m_pDib->m_hBitmap);
    return;
  }
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(a) + L"]");
  const Shown first = Showing();
  const bool stepped = Step(b);
  Report("step", stepped);
  // The decode ahead ends, whether it read the picture or not.
  const bool aheadDone = AheadDone();
  Report("ahead-done", aheadDone);
  EXPECT_TRUE(aheadDone);
  const int used = Doc()->Browser().Loader().PrefetchesUsed();
  const bool second = Step(stepped ? c : b);
  Report("second-step", second);
  Report("ahead-used", second && Doc()->Browser().Loader().PrefetchesUsed() == used + 1);
  // The pictures are the same size: the size pane stays.
  EXPECT_EQ(PaneText(1), first.size);
  const struct {
    const char* name;
    UINT id;
  } effects[] = {{"fire", ID_DEMO_FIRE}, {"ripple", ID_DEMO_RIPPLE}, {"tunnel", ID_DEMO_TUNNEL},
                 {"lifegame", ID_DEMO_LIFEGAME}};
  for (const auto& effect : effects) Report(effect.name, Starts(effect.id));
  const bool kept = Doc()->m_pDib->m_hBitmap != nullptr && PaneText(1) == first.size;
  Report("picture-kept", kept);
  EXPECT_TRUE(kept);
}

}  // namespace
