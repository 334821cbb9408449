#include "effects/effect.h"

#include <cassert>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/window_message.h"

namespace {

// A 64-bit counter value as the double (high 32 bits, signed) x 2^32 + (low 32 bits).
double CounterToDouble(std::int64_t value) {
  const std::int32_t high = static_cast<std::int32_t>(value >> 32);
  const std::uint32_t low = static_cast<std::uint32_t>(value);
  return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
}

}  // namespace

CFrameTimer::CFrameTimer()
    : m_dStart(0.0), m_dFrequency(CounterToDouble(platform::QueryPerformanceFrequency())) {
  Restart();
}

void CFrameTimer::Restart() { m_dStart = CounterToDouble(platform::QueryPerformanceCounter()); }

double CFrameTimer::GetElapsed() const {
  return (CounterToDouble(platform::QueryPerformanceCounter()) - m_dStart) / m_dFrequency;
}

CEffect::CEffect(HWND hWnd, CDibImage* pImage)
    : m_pImage(pImage),
      m_nWidth(pImage->GetWidth()),
      m_nHeight(pImage->GetHeight()),
      m_nSeed(static_cast<std::uint32_t>(std::time(nullptr))),
      m_hWnd(hWnd),
      m_bRunning(FALSE) {}

std::atomic<void (*)()> CEffect::s_pBeforePost{nullptr};
std::atomic<void (*)(const CEffect&)> CEffect::s_pDuringSetUp{nullptr};

// Waiting here would come too late: the subclass's buffers are already gone.
CEffect::~CEffect() { assert(!IsRunning()); }

void CEffect::Start() {
  if (!m_pImage || m_pImage->GetBitCount() != 24) return;
  if (IsRunning()) Stop();
  // Raised before the thread exists, so that Stop and the destructors wait for it.
  m_bRunning.store(TRUE);
  if (!platform::BeginThread(&CEffect::EffectThreadProc, this)) m_bRunning.store(FALSE);
}

void CEffect::Stop() {
  m_bStopping.store(TRUE);
  while (IsRunning()) platform::Sleep(50);
  platform::Sleep(50);
  m_bStopping.store(FALSE);
}

int CEffect::Step() { return 1; }

BOOL CEffect::SetUp() {
  if (!m_bSetUp) m_bSetUp = Prepare();
  return m_bSetUp;
}

bool CEffect::SetUpInterrupted() const {
  if (void (*hook)(const CEffect&) = s_pDuringSetUp.load()) hook(*this);
  return IsStopping();
}

BOOL CEffect::IsRunning() { return m_bRunning.load(); }

UINT CEffect::EffectThreadProc(void* pParam) {
  CEffect* effect = static_cast<CEffect*>(pParam);
  const HWND hWnd = effect->m_hWnd;
  const LPARAM run = static_cast<LPARAM>(effect->m_nRun);
  int result = 0;
  // The set-up only reads the picture: drawing goes on meanwhile.
  if (effect->SetUp()) {
    CDibImage::FrameAccess frame(*effect->m_pImage);
    result = effect->Step();
  }
  // From here on the effect may be deleted at any moment: only copies are used.
  effect->m_bRunning.store(FALSE);
  if (result != 0) {
    if (void (*hook)() = s_pBeforePost.load()) hook();
    platform::PostWindowMessage(hWnd, WM_EFFECT_FRAME, reinterpret_cast<WPARAM>(effect), run);
  }
  return 0;
}

bool CEffect::CanWrite() const {
  // Another depth would make 3-byte rows run past the buffer's rows.
  return m_pImage->m_pBits && m_pImage->GetBitCount() == 24 && m_pImage->GetWidth() == m_nWidth &&
         m_pImage->GetHeight() == m_nHeight;
}

bool CEffect::CopyPicture(BYTE* dest) const {
  if (!CanWrite()) return true;
  const std::size_t rowBytes = static_cast<std::size_t>(m_nWidth) * 3;
  for (int y = 0; y < m_nHeight; ++y) {
    // About every megabyte.
    if (y % (1 + (1 << 20) / (rowBytes + 1)) == 0 && SetUpInterrupted()) return false;
    std::memcpy(dest + rowBytes * y, Row(y), rowBytes);
  }
  return true;
}
