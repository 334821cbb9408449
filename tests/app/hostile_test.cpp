// The running program against bad input and rough use: bad files and bad plug-ins never
// cost the picture on screen, very large and one-pixel pictures go through every
// feature, an effect that cannot get its memory does not start, and a long random run
// of effects, opens, pastes and closes ends with no effect thread left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/resource.h"
#include "effects/fire_effect.h"
#include "tests/app/app_harness.h"
#include "tests/effects/oracle.h"
#include "tests/effects/pictures.h"
#include "tests/effects/post_gate.h"
#include "tests/effects/setup_gate.h"
#include "tests/image/codec_fixtures.h"
#include "tests/plugins/testspi_files.h"

#include <tlhelp32.h>  // after <windows.h>

// Allocations through operator new above this size fail while a test sets it; every
// other allocation goes to malloc as usual.
static std::atomic<std::size_t> g_newLimit{static_cast<std::size_t>(-1)};
// While a test sets them, the block at g_keepBlock is kept when it is freed, and the
// next allocation of g_keepSize bytes gets it back: the next object of that size is made
// at the address of the last one.
static std::atomic<void*> g_keepBlock{nullptr};
static std::atomic<std::size_t> g_keepSize{0};
static std::atomic<bool> g_kept{false};

void* operator new(std::size_t size) {
  if (size > g_newLimit.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (size == g_keepSize.load() && g_kept.exchange(false)) return g_keepBlock.load();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Out of line, so that the compiler does not pair an inlined malloc and free itself.
[[gnu::noinline]] static void Release(void* p) noexcept {
  if (p && p == g_keepBlock.load()) {
    g_kept = true;
    return;
  }
  std::free(p);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

using namespace app_test;
using testing_support::Bytes;

const UINT kEffects[] = {ID_DEMO_FIRE, ID_DEMO_RIPPLE, ID_DEMO_TUNNEL, ID_DEMO_LIFEGAME};

class HostileAppTest : public RunningAppTest {};

// What the user sees of the picture: caption, size text and pixels.
struct Shown {
  std::wstring caption, size;
  Bytes pixels;
  bool operator==(const Shown&) const = default;
};

Shown Showing() { return {WindowText(Frame()), PaneText(1), Pixels()}; }

Bytes DataFile(const char* name) {
  return testing_support::ReadAll(std::filesystem::current_path() / "data" / name);
}

// The tiny JPEG and PNG with their headers claiming width x height.
Bytes JpegClaiming(int width, int height) { return fixtures::JpegClaiming(DataFile("small.jpg"), width, height); }
Bytes PngClaiming(std::uint32_t width, std::uint32_t height) {
  return fixtures::PngClaiming(DataFile("small.png"), width, height);
}

// A BMP header of 24-bit width x height with no rows after it.
Bytes BmpHeaderOnly(std::int32_t width, std::int32_t height) {
  fixtures::BmpFixture f;
  f.width = width;
  f.height = height;
  f.rows = Bytes{};
  return fixtures::MakeBmp(f);
}

int ThreadsOfThisProcess() {
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL ok = ::Thread32First(snap, &entry); ok; ok = ::Thread32Next(snap, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++n;
  }
  ::CloseHandle(snap);
  return n;
}

TEST_F(HostileAppTest, BadFilesAndBadPlugInsLeaveThePictureOnScreen) {
  // Plug-ins that claim every file and then answer nonsense, and plug-in files that
  // are no libraries at all.
  const auto spiDir = m_dir.path() / "spi";
  for (const char* variant : {"bad5", "bad6", "bad7", "bad3"}) testspi::Install(spiDir, variant);
  const std::string suffix = testspi::Suffix();
  m_dir.Write("spi/text" + suffix, {'n', 'o', 't', ' ', 'a', ' ', 'd', 'l', 'l'});
  m_dir.Write("spi/empty" + suffix, {});
  Bytes mz = {'M', 'Z'};
  mz.resize(4096, 0xFF);
  m_dir.Write("spi/mz" + suffix, mz);
  ASSERT_TRUE(theApp.WriteProfileString(kSettingsSection, kSpiDirEntry, spiDir.string().c_str()));
  Restart();
  ASSERT_TRUE(Doc()->m_bPluginsLoaded);

  const std::string good = m_dir.Write("good.bmp", MakeBmp(40, 30));
  ASSERT_TRUE(OpenFile(good));
  const Shown before = Showing();

  Bytes noise(3000);
  std::mt19937 random(7);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  Bytes cutJpeg = DataFile("small.jpg");
  cutJpeg.resize(cutJpeg.size() / 2);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"plugin.pgm", testspi::Pgm(5, 3, Bytes(15, 9))},  // only the bad plug-ins claim it
      {"noise.xyz", noise},
      {"noise.bmp", noise},
      {"noise.jpg", noise},
      {"noise.png", noise},
      {"empty.png", {}},
      {"rows-missing.bmp", BmpHeaderOnly(40, 30)},
      {"huge.bmp", BmpHeaderOnly(0x8000, 0x8000)},  // 3 GiB of pixels
      {"huge.jpg", JpegClaiming(65500, 65500)},
      {"huge.png", PngClaiming(100000, 100000)},
      {"wide.png", PngClaiming(0x7FFFFFFF, 1)},
      {"half.jpg", cutJpeg},
  };
  for (const auto& c : cases) {
    const std::string path = m_dir.Write(c.name, c.bytes);
    // A truncated JPEG decodes what it has, as the library does: it may open, and then
    // shows its whole size.
    if (std::string(c.name) == "half.jpg") {
      if (OpenFile(path)) {
        EXPECT_EQ(PaneText(1), L"16x8 (24BPP)");
      } else {
        EXPECT_TRUE(Showing() == before);
      }
      ASSERT_TRUE(OpenFile(good));
      continue;
    }
    EXPECT_FALSE(OpenFile(path)) << c.name;
    EXPECT_TRUE(Showing() == before) << c.name;
  }
  EXPECT_FALSE(OpenFile((m_dir.path() / "missing.bmp").string()));
  EXPECT_TRUE(Showing() == before);

  // A file that turned bad on disk: Reload keeps what is shown.
  m_dir.Write("good.bmp", noise);
  PressKey('R', true);
  EXPECT_TRUE(Showing() == before);
  // And the picture still works: an effect runs on it.
  Command(ID_DEMO_FIRE);
  EXPECT_TRUE(PumpUntil(10000, AFrameArrived));
  Command(ID_DEMO_STOP);
}

// 12000 x 8000: the frame is clipped to the desktop, and each effect draws frames.
TEST_F(HostileAppTest, AVeryLargePictureShowsClippedAndEveryEffectRunsOnIt) {
  constexpr int kW = 12000, kH = 8000;
  std::string path;
  {
    fixtures::JpegFixture jpeg;
    jpeg.width = kW;
    jpeg.height = kH;
    jpeg.kind = fixtures::JpegKind::kGray;
    jpeg.samples.resize(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      std::memset(&jpeg.samples[static_cast<std::size_t>(y) * kW], (y / 100) * 3, kW);
    path = m_dir.Write("large.jpg", fixtures::MakeJpeg(jpeg));
  }
  ASSERT_TRUE(OpenFile(path));
  EXPECT_EQ(PaneText(1), L"12000x8000 (24BPP)");
  RECT desktop{}, frame{};
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  ::GetWindowRect(Frame(), &frame);
  EXPECT_EQ(frame.right - frame.left, desktop.right - desktop.left);
  EXPECT_EQ(frame.bottom - frame.top, desktop.bottom - desktop.top);
  ::UpdateWindow(View());

  for (UINT id : kEffects) {
    static_cast<CMainFrame*>(AfxGetMainWnd())->SetStatusText(0, "");
    Command(id);
    ASSERT_TRUE(ViewObject()->m_effect.HasEffect()) << id;
    EXPECT_TRUE(PumpUntil(120000, AFrameArrived)) << id;
    Command(ID_DEMO_STOP);
    EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
    EXPECT_EQ(PaneText(1), L"12000x8000 (24BPP)");
  }
}

// One pixel wide or high: open, fit, copy, paste and every effect.
TEST_F(HostileAppTest, OnePixelWideAndHighPicturesGoThroughEveryFeature) {
  const SIZE sizes[] = {{1, 1}, {1, 61}, {97, 1}, {2, 1}, {1, 2}};
  for (const SIZE& size : sizes) {
    const std::wstring sizeText = std::to_wstring(size.cx) + L"x" + std::to_wstring(size.cy) + L" (24BPP)";
    SCOPED_TRACE(sizeText);
    const std::string path = m_dir.Write("thin.bmp", MakeBmp(size.cx, size.cy));
    ASSERT_TRUE(OpenFile(path));
    EXPECT_EQ(PaneText(1), sizeText);
    RECT client{}, frame{};
    ::GetClientRect(View(), &client);
    ::GetWindowRect(Frame(), &frame);
    EXPECT_EQ(client.bottom, size.cy);
    EXPECT_EQ(frame.right - frame.left, 320);
    const BYTE* corner = Doc()->m_pDib->GetPixelAddress(size.cx - 1, size.cy - 1);
    const COLORREF expected = Colour(size.cx - 1, size.cy - 1);
    EXPECT_EQ(corner[2], GetRValue(expected));

    EmptyTheClipboard();
    Command(ID_EDIT_COPY);
    const SIZE copied = ClipboardBitmapSize();
    EXPECT_EQ(copied.cx, size.cx);
    EXPECT_EQ(copied.cy, size.cy);
    const Bytes before = Pixels();
    Command(ID_EDIT_PASTE);
    EXPECT_EQ(Doc()->m_nWidth, size.cx);
    EXPECT_EQ(Doc()->m_nHeight, size.cy);
    EXPECT_EQ(Doc()->m_strPath, "");
    EXPECT_EQ(Pixels(), before);

    for (UINT id : kEffects) {
      Command(id);
      ASSERT_TRUE(ViewObject()->m_effect.HasEffect()) << id;
      EXPECT_TRUE(PumpFrames(3)) << id;
      Command(ID_DEMO_STOP);
      EXPECT_EQ(Doc()->m_nWidth, size.cx) << id;
      EXPECT_EQ(Doc()->m_pDib->GetHeight(), size.cy) << id;
    }
  }
}

// Whether a frame message waits in the view's queue, without handling it.
bool AFrameMessageWaits(int timeoutMs) {
  const DWORD end = ::GetTickCount() + static_cast<DWORD>(timeoutMs);
  MSG msg;
  while (!::PeekMessageW(&msg, View(), WM_EFFECT_FRAME, WM_EFFECT_FRAME, PM_NOREMOVE)) {
    const DWORD now = ::GetTickCount();
    if (static_cast<int>(end - now) <= 0) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_POSTMESSAGE);
  }
  return true;
}

// The worker of a stopped Fire has finished its frame but posts it only after Stop has
// returned and the next Fire has been made at the very same address (and its first
// frame is held back too). The late message is neither drawn nor counted, and it does
// not start a second chain of frames.
TEST_F(HostileAppTest, ALateFrameOfAStoppedEffectIsNotDrawnAndStartsNoSecondChain) {
  ASSERT_TRUE(OpenFile(m_dir.Write("late.bmp", MakeBmp(64, 48))));
  effects_test::PostGate& gate = effects_test::PostGate::Instance();
  struct OpenAtEnd {
    ~OpenAtEnd() {
      effects_test::PostGate::Instance().Open();
      g_keepBlock = nullptr;
      g_keepSize = 0;
    }
  } openAtEnd;
  gate.Close();
  Command(ID_DEMO_FIRE);
  ASSERT_TRUE(gate.WaitForArrivals(1, 10000));
  CEffect* const first = ViewObject()->m_effect.Get();

  g_keepSize = sizeof(CFireEffect);
  g_keepBlock = first;
  Command(ID_DEMO_STOP);
  Command(ID_DEMO_FIRE);
  ASSERT_EQ(ViewObject()->m_effect.Get(), first);
  ASSERT_TRUE(gate.WaitForArrivals(2, 10000));
  EXPECT_EQ(ViewObject()->m_nFrameCount, 0);

  gate.ReleaseNext();  // the stopped run's worker posts now
  ASSERT_TRUE(AFrameMessageWaits(10000));
  Pump();
  EXPECT_EQ(ViewObject()->m_nFrameCount, 0);
  // Had it been taken for a frame, the next frame's worker would now be held too.
  EXPECT_FALSE(PumpUntil(500, [&] { return gate.Waiting() >= 2; }));
  EXPECT_EQ(gate.Waiting(), 1);

  gate.Open();
  EXPECT_TRUE(PumpUntil(10000, AFrameArrived));
  Command(ID_DEMO_STOP);
}

// A copy of the document's picture, to run the straightforward version on.
void CopyOfThePicture(CDibImage& copy) {
  CDibImage& shown = *Doc()->m_pDib;
  copy.Create(shown.GetWidth(), shown.GetHeight(), 24);
  ASSERT_NE(copy.CreateSection(nullptr), nullptr);
  for (int y = 0; y < shown.GetHeight(); ++y)
    std::memcpy(copy.GetPixelAddress(0, y), shown.GetPixelAddress(0, y), static_cast<std::size_t>(shown.GetWidth()) * 3);
}

// 波紋 on a picture of 1600 x 1200: its set-up is held part-way (the picture half
// copied) on the worker, and meanwhile the window paints, answers the menu's state
// and takes commands. The set-up is interrupted (Stop, another effect, closing the
// program); the picture is as it was, and 波紋 chosen again shows the straightforward
// version's first frames.
TEST_F(HostileAppTest, TheWindowAnswersDuringASetUpThatStopsPromptlyAndRestartsExactly) {
  const std::string path = m_dir.Write("setup.bmp", MakeBmp(1600, 1200));
  effects_test::SetUpGate& setUp = effects_test::SetUpGate::Instance();
  effects_test::PostGate& post = effects_test::PostGate::Instance();
  struct OpenAtEnd {
    ~OpenAtEnd() {
      effects_test::SetUpGate::Instance().Open();
      effects_test::PostGate::Instance().Open();
    }
  } openAtEnd;
  enum { kStop, kAnotherEffect, kClosing };
  for (int how : {kStop, kAnotherEffect, kClosing}) {
    SCOPED_TRACE(how == kStop ? "stop" : how == kAnotherEffect ? "another effect" : "closing");
    ASSERT_TRUE(OpenFile(path));
    const Bytes loaded = Pixels();
    setUp.HoldAt(2);
    Command(ID_DEMO_RIPPLE);
    ASSERT_TRUE(setUp.WaitUntilHeld(10000));
    EXPECT_NE(setUp.HeldThread(), std::this_thread::get_id());
    // The window answers while the set-up is held: a paint (which takes the frame
    // guard), the menu's state, a command's update.
    ::InvalidateRect(View(), nullptr, FALSE);
    ::UpdateWindow(View());
    EXPECT_TRUE(Enabled(ID_DEMO_STOP));
    EXPECT_FALSE(Enabled(ID_DEMO_RIPPLE));
    EXPECT_EQ(ViewObject()->m_nFrameCount, 0);
    switch (how) {
      case kStop:
        Command(ID_DEMO_STOP);
        EXPECT_EQ(Pixels(), loaded);
        break;
      case kAnotherEffect:
        Command(ID_DEMO_FIRE);
        EXPECT_TRUE(PumpUntil(10000, AFrameArrived));
        Command(ID_DEMO_STOP);
        break;
      case kClosing:
        Restart();
        ASSERT_TRUE(OpenFile(path));
        EXPECT_EQ(Pixels(), loaded);
        break;
    }
    EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
    setUp.Open();

    // Chosen again: the first two frames, held before they are posted, against the
    // straightforward version on the picture as it now is.
    CDibImage expected;
    CopyOfThePicture(expected);
    oracle::Ripple reference(&expected);
    post.Close();
    Command(ID_DEMO_RIPPLE);
    for (int frame = 1; frame <= 2; ++frame) {
      ASSERT_TRUE(post.WaitForArrivals(frame, 60000)) << frame;
      reference.Step();
      EXPECT_TRUE(effects_test::Pixels(*Doc()->m_pDib) == effects_test::Pixels(expected)) << "frame " << frame;
      post.ReleaseNext();
      if (frame == 1) {
        ASSERT_TRUE(PumpUntil(10000, [] { return ViewObject()->m_nFrameCount >= 1; }));
      }
    }
    post.Open();
    Command(ID_DEMO_STOP);
  }
}

TEST_F(HostileAppTest, AnEffectThatCannotGetItsMemoryDoesNotStart) {
  ASSERT_TRUE(OpenFile(m_dir.Write("m.bmp", MakeBmp(400, 300))));
  const Shown before = Showing();
  // LifeGame works on the picture itself and needs no memory of its own.
  for (UINT id : {ID_DEMO_FIRE, ID_DEMO_RIPPLE, ID_DEMO_TUNNEL}) {
    g_newLimit = 100000;  // less than one copy of the picture
    Command(id);
    g_newLimit = static_cast<std::size_t>(-1);
    EXPECT_FALSE(ViewObject()->m_effect.HasEffect()) << id;
    EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(ID_DEMO_STOP)) << id;
    EXPECT_EQ(PaneText(0), L"メモリが足りないため、エフェクトを開始できません") << id;
    EXPECT_TRUE(Showing() == before) << id;
  }
  g_newLimit = 100000;
  Command(ID_DEMO_LIFEGAME);
  g_newLimit = static_cast<std::size_t>(-1);
  EXPECT_TRUE(ViewObject()->m_effect.HasEffect());
  Command(ID_DEMO_STOP);
  // With the memory back, the same command runs.
  Command(ID_DEMO_TUNNEL);
  EXPECT_TRUE(ViewObject()->m_effect.HasEffect());
  Command(ID_DEMO_STOP);
}

// Two hundred rounds of what a user does while effects run: a few random steps
// (choose an effect, also while another runs; open a good or bad file; paste; copy;
// reload; stop), then close the program while an effect runs and start it again.
TEST_F(HostileAppTest, TwoHundredRandomRoundsWhileEffectsRunEndCleanly) {
  const std::string pictures[] = {
      m_dir.Write("a.bmp", MakeBmp(64, 48)),  m_dir.Write("b.bmp", MakeBmp(1, 1)),
      m_dir.Write("c.bmp", MakeBmp(97, 1)),   m_dir.Write("d.bmp", MakeBmp(1, 61)),
      m_dir.Write("e.jpg", DataFile("small.jpg")), m_dir.Write("f.png", DataFile("small.png")),
      m_dir.Write("g.bmp", {'B', 'M', 0, 0}),
  };
  // The test framework keeps a thread of its own once a trace is in use.
  SCOPED_TRACE("two hundred rounds");
  ASSERT_TRUE(OpenFile(pictures[0]));
  // Let the system start whatever threads of its own a first effect, paint and
  // clipboard use bring, then count.
  Command(ID_DEMO_FIRE);
  ASSERT_TRUE(PumpFrames(3));
  Command(ID_EDIT_COPY);
  Command(ID_DEMO_STOP);
  // The last worker may still be ending: counted now, it makes the bound one higher.
  const int baseline = ThreadsOfThisProcess();
  ASSERT_GT(baseline, 0);

  std::mt19937 random(20261215);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(OpenFile(pictures[random() % 4]));
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
      switch (random() % 8) {
        case 0:
        case 1:
        case 2:
          Command(kEffects[random() % 4]);
          break;
        case 3:
          OpenFile(pictures[random() % std::size(pictures)]);
          break;
        case 4:
          PutBitmap(1 + static_cast<int>(random() % 80), 1 + static_cast<int>(random() % 60), RGB(200, 100, 0));
          PressKey('V', true);
          break;
        case 5:
          Command(ID_EDIT_COPY);
          break;
        case 6:
          PressKey('R', true);
          break;
        case 7:
          Command(ID_DEMO_STOP);
          break;
      }
      // Up to two frames of a running effect before the next step.
      const int frames = static_cast<int>(random() % 3);
      if (Enabled(ID_DEMO_STOP)) EXPECT_TRUE(PumpFrames(frames));
      Pump();
      // The picture's size always agrees with what exists.
      if (Doc()->m_pDib->m_hBitmap) {
        EXPECT_EQ(Doc()->m_nWidth, Doc()->m_pDib->GetWidth());
        EXPECT_EQ(Doc()->m_nHeight, Doc()->m_pDib->GetHeight());
      }
    }
    // Closed while an effect runs, often with a frame in progress.
    if (!ViewObject()->m_effect.HasEffect()) Command(kEffects[random() % 4]);
    ASSERT_TRUE(ViewObject()->m_effect.HasEffect());
    EXPECT_TRUE(PumpFrames(static_cast<int>(random() % 2)));
    Restart();
  }
  Command(ID_DEMO_STOP);
  // Every worker ends: the threads come back down to the count before the rounds.
  EXPECT_TRUE(PumpUntil(kDeadlineMs, [&] { return ThreadsOfThisProcess() <= baseline; }))
      << ThreadsOfThisProcess() << " threads, " << baseline << " before";
}

}  // namespace
