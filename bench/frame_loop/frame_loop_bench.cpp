// Where the time of one frame goes in the real program (Windows, or Wine):
//
//   milaro_frame_loop_bench [WIDTHxHEIGHT ...]        (default: 1200x900 1920x1080)
//
// The application runs in this process with its real windows, on a picture of each
// size. For each effect:
//   loop     one frame of the real frame loop: the demo command's effect in the view,
//            a worker thread per frame, WM_EFFECT_FRAME, the draw, the next start
//   step     the effect's Step alone, on a copy of the same picture
//   outside  loop - step: what the frame loop costs besides the effect
// and the parts of that, each measured alone:
//   thread   a worker started and its frame message received by the window's thread
//            (an effect whose Step does nothing: thread start, post, message)
//   bare     for comparison, a bare thread started and waited for (_beginthreadex,
//            an event): what the system's thread start costs by itself
//   draw     what the view does with a finished frame: GetDC, the buffer's Draw under
//            the frame guard, ReleaseDC
//   flush    the same followed by GdiFlush, so that the drawing has reached the window
// and, to show what the system's drawing costs by itself, the same copy made other
// ways: BitBlt from the buffer's memory DC, and StretchDIBits into a 32-bit DIB
// section (no window: the pixel format conversion alone).
// All figures are milliseconds per frame, medians of 5 runs: wall-clock time, and in
// brackets the processor time of this process (all its threads) per frame.
#include <windows.h>
#include <process.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/ml_app.h"
#include "docview/ml_doc.h"
#include "app/resource.h"
#include "effects/effect.h"
#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "tests/effects/pictures.h"
#include "tools/milaro-tool/bmp_writer.h"
#include "docview/ml_view.h"

namespace {

std::atomic<int> g_posted{0};
void CountPost() { g_posted.fetch_add(1); }

double Seconds() {
  LARGE_INTEGER now, frequency;
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Processor time of the whole process (every thread), in seconds.
double ProcessSeconds() {
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto value = [](const FILETIME& t) {
    return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) * 1e-7;
  };
  return value(kernel) + value(user);
}

// Wall-clock and processor milliseconds per frame.
struct Cost {
  double wall, cpu;
};

// Runs `body` `frames` times and returns its cost per frame.
template <typename Body>
Cost Measure(int frames, Body body) {
  const double w0 = Seconds();
  const double c0 = ProcessSeconds();
  for (int i = 0; i < frames; ++i) body();
  return Cost{(Seconds() - w0) * 1000.0 / frames, (ProcessSeconds() - c0) * 1000.0 / frames};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

HWND Frame() { return AfxGetMainWnd()->m_hWnd; }
CMLView* View() { return static_cast<CMLView*>(AfxGetMainWnd()->GetActiveView()); }

// The application's own loop, until `done` says so.
template <typename Done>
void RunUntil(Done done) {
  MSG msg;
  while (!done() && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (theApp.PreTranslateMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (theApp.PreTranslateMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// One frame of the real loop, over `frames` frames after 10 to warm up.
Cost Loop(UINT command, int frames) {
  ::PostMessageW(Frame(), WM_COMMAND, command, 0);
  const int start = g_posted.load();
  RunUntil([&] { return g_posted.load() >= start + 10; });
  const int from = g_posted.load();
  const double w0 = Seconds();
  const double c0 = ProcessSeconds();
  RunUntil([&] { return g_posted.load() >= from + frames; });
  const int done = g_posted.load() - from;
  const Cost cost{(Seconds() - w0) * 1000.0 / done, (ProcessSeconds() - c0) * 1000.0 / done};
  ::PostMessageW(Frame(), WM_COMMAND, ID_DEMO_STOP, 0);
  Pump();
  return cost;
}

void CopyPicture(CDibImage& from, CDibImage& to, int bits) {
  to.Create(from.GetWidth(), from.GetHeight(), bits);
  to.CreateSection(nullptr);
  for (int y = 0; y < from.GetHeight(); ++y) {
    const BYTE* in = from.GetPixelAddress(0, y);
    BYTE* out = to.GetPixelAddress(0, y);
    for (int x = 0; x < from.GetWidth(); ++x) std::memcpy(out + x * (bits / 8), in + x * 3, 3);
  }
}

template <typename Effect>
Cost Step(CDibImage& picture, int frames) {
  CDibImage image;
  CopyPicture(picture, image, 24);
  Effect effect(nullptr, &image);
  effect.SetUp();
  effect.Step();
  return Measure(frames, [&] { effect.Step(); });
}

// A worker per frame and its message, with nothing computed.
Cost Thread(CDibImage& picture, int frames) {
  CEffect effect(View()->m_hWnd, &picture);
  const Cost cost = Measure(frames, [&] {
    const int before = g_posted.load();
    effect.Start();
    MSG msg;
    // Taken here: the view would ignore a frame of no run of its own anyway.
    while (g_posted.load() == before ||
           !::PeekMessageW(&msg, View()->m_hWnd, WM_EFFECT_FRAME, WM_EFFECT_FRAME, PM_REMOVE))
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_POSTMESSAGE);
  });
  effect.Stop();
  return cost;
}

HANDLE g_started = nullptr;
unsigned __stdcall SignalStarted(void*) {
  ::SetEvent(g_started);
  return 0;
}

Cost BareThread(int frames) {
  g_started = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const Cost cost = Measure(frames, [] {
    const uintptr_t thread = ::_beginthreadex(nullptr, 0, &SignalStarted, nullptr, 0, nullptr);
    if (thread) ::CloseHandle(reinterpret_cast<HANDLE>(thread));
    ::WaitForSingleObject(g_started, INFINITE);
  });
  ::CloseHandle(g_started);
  return cost;
}

enum class DrawKind { kView, kViewFlush, kBitBlt, kToDib32 };

Cost Draw(int frames, DrawKind kind) {
  CMLView* view = View();
  CDibImage& dib = *view->GetDocument()->m_pDib;
  CDibImage target;
  if (kind == DrawKind::kToDib32) {
    target.Create(dib.GetWidth(), dib.GetHeight(), 32);
    target.CreateSection(nullptr);
  }
  return Measure(frames, [&] {
    if (kind == DrawKind::kToDib32) {
      dib.Draw(target.m_hMemDC);
      ::GdiFlush();
      return;
    }
    HDC hDC = ::GetDC(view->m_hWnd);
    {
      CDibImage::FrameAccess frame(dib);
      if (kind == DrawKind::kBitBlt)
        ::BitBlt(hDC, 0, 0, dib.GetWidth(), dib.GetHeight(), dib.m_hMemDC, 0, 0, SRCCOPY);
      else
        dib.Draw(hDC);
    }
    ::ReleaseDC(view->m_hWnd, hDC);
    if (kind != DrawKind::kView) ::GdiFlush();
  });
}

struct EffectRow {
  const char* name;
  UINT command;
  Cost (*step)(CDibImage&, int);
};

constexpr int kRuns = 5;

// Median of kRuns runs, wall and processor time each.
template <typename Run>
Cost MedianOf(Run run) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < kRuns; ++i) {
    const Cost c = run();
    wall.push_back(c.wall);
    cpu.push_back(c.cpu);
  }
  return Cost{Median(wall), Median(cpu)};
}

void Print(const char* what, Cost c) { std::printf("  %-22s %7.3f (%.3f)\n", what, c.wall, c.cpu); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i < argc; ++i) {
    int w = 0, h = 0;
    if (std::sscanf(argv[i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
      std::fprintf(stderr, "usage: milaro_frame_loop_bench [WIDTHxHEIGHT ...]\n");
      return 2;
    }
    sizes.push_back({w, h});
  }
  if (sizes.empty()) sizes = {{1200, 900}, {1920, 1080}};

  if (!theApp.InitInstance()) return 1;
  Pump();
  CEffect::s_pBeforePost.store(&CountPost);
  char dir[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  const EffectRow effects[] = {{"Fire", ID_DEMO_FIRE, &Step<CFireEffect>},
                               {"Ripple", ID_DEMO_RIPPLE, &Step<CRippleEffect>},
                               {"Tunnel", ID_DEMO_TUNNEL, &Step<CTunnelEffect>},
                               {"LifeGame", ID_DEMO_LIFEGAME, &Step<CLifeGameEffect>}};
  for (auto [w, h] : sizes) {
    CDibImage picture;
    effects_test::MakePicture(picture, w, h, effects_test::Fill::kGradient);
    const std::string path = std::string(dir) + "milaro_frame_loop.bmp";
    if (!WriteBmp(path.c_str(), picture) || !theApp.OpenDocumentFile(path.c_str())) {
      std::fprintf(stderr, "cannot open a %dx%d picture\n", w, h);
      return 1;
    }
    Pump();
    RECT client{};
    ::GetClientRect(View()->m_hWnd, &client);
    const int frames = std::max(20, 60000000 / (w * h));
    std::printf("%dx%d (view %ldx%ld), %d frames a run, median of %d runs;\n"
                "ms per frame, wall clock (processor time of the process)\n",
                w, h, client.right, client.bottom, frames, kRuns);
    Print("thread start + post", MedianOf([&] { return Thread(picture, frames); }));
    Print("bare thread start", MedianOf([&] { return BareThread(frames); }));
    Print("draw", MedianOf([&] { return Draw(frames, DrawKind::kView); }));
    Print("draw + GdiFlush", MedianOf([&] { return Draw(frames, DrawKind::kViewFlush); }));
    Print("BitBlt + GdiFlush", MedianOf([&] { return Draw(frames, DrawKind::kBitBlt); }));
    Print("draw into 32-bit DIB", MedianOf([&] { return Draw(frames, DrawKind::kToDib32); }));
    for (const EffectRow& e : effects) {
      std::vector<double> loopWall, loopCpu, stepWall, stepCpu, outWall, outCpu;
      for (int run = 0; run < kRuns; ++run) {
        const Cost l = Loop(e.command, frames);
        const Cost s = e.step(picture, std::max(5, frames / 4));
        loopWall.push_back(l.wall);
        loopCpu.push_back(l.cpu);
        stepWall.push_back(s.wall);
        stepCpu.push_back(s.cpu);
        outWall.push_back(l.wall - s.wall);
        outCpu.push_back(l.cpu - s.cpu);
        // The loop leaves its last frame: the next run starts from the picture again.
        theApp.OpenDocumentFile(path.c_str());
        Pump();
      }
      std::printf("  %-9s loop %7.3f (%.3f)  step %7.3f (%.3f)  outside %7.3f (%.3f)\n", e.name, Median(loopWall),
                  Median(loopCpu), Median(stepWall), Median(stepCpu), Median(outWall), Median(outCpu));
    }
    ::DeleteFileA(path.c_str());
  }
  CEffect::s_pBeforePost.store(nullptr);
  ::PostMessageW(Frame(), WM_COMMAND, ID_APP_EXIT, 0);
  RunUntil([] { return false; });
  return theApp.ExitInstance();
}
