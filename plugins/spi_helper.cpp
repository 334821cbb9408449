#include "plugins/spi_helper.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/local_memory.h"
#include "plugins/spi_helper_protocol.h"
#include "plugins/spi_picture.h"

using spi_helper::Reader;
using spi_helper::Writer;

const char* const CSpiHelper::kProgramName = "milaro-spihost32.exe";

namespace {

// Milliseconds on the monotonic clock.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A GetPictureInfo or GetPicture request: plug-in, file name, offset.
std::vector<BYTE> PictureRequest(std::uint32_t op, const std::string& plugin, const char* fileName,
                                 LONG_PTR offset) {
  return Writer().U32(op).Text(plugin).Text(fileName).U32(static_cast<std::uint32_t>(offset)).Message();
}

// The most a picture's two blocks can hold together: both are blocks of a 32-bit
// process.
constexpr std::uint64_t kMaxPictureBytes = 0xFFFFFFFFull;

}  // namespace

CSpiHelper::CSpiHelper(std::string program) : m_strProgram(std::move(program)) {}

CSpiHelper::~CSpiHelper() {
  // Closing the pipe asks the helper to end; one that does not is ended.
  m_process.Stop(2000);
}

void CSpiHelper::BeginCall(int timeoutMs, bool mayStart) {
  m_bLastCallFailed = false;
  m_bLastStartFailed = false;
  m_bLastTimedOut = false;
  m_nCallTimeoutMs = timeoutMs;
  m_bCallMayStart = mayStart;
  m_bCallDeadlineSet = false;
}

int CSpiHelper::TimeLeftMs() const {
  if (!m_bCallDeadlineSet) return m_nCallTimeoutMs;
  const std::int64_t left = m_nCallDeadlineMs - NowMs();
  return left <= 0 ? 0 : static_cast<int>(left);
}

void CSpiHelper::Fail() {
  m_process.Stop(0);
  m_pBlock.reset();
  m_nLent = 0;
  m_loaded.clear();
  m_bLastCallFailed = true;
}

bool CSpiHelper::EnsureStarted() {
  if (m_process.IsRunning()) return true;
  m_loaded.clear();
  // A block lent to a helper that ended is lent again to the next.
  m_nLent = 0;
  if (!m_process.Start(m_strProgram)) return false;
  ++m_nStarts;
  // The helper says it is ready, and which protocol it speaks.
  BYTE header[4];
  std::uint32_t length = 0;
  if (!m_process.Read(header, sizeof header, kStartTimeoutMs) ||
      (length = spi_helper::MessageLength(header)) != 8)
    return false;
  BYTE fields[8];
  if (!m_process.Read(fields, sizeof fields, m_nTimeoutMs)) return false;
  Reader reader(fields, sizeof fields);
  std::uint32_t op = 0, version = 0;
  return reader.U32(&op) && reader.U32(&version) && reader.Finished() && op == spi_helper::kReady &&
         version == spi_helper::kProtocolVersion;
}

bool CSpiHelper::Call(const std::vector<BYTE>& request, std::vector<BYTE>* answer) {
  if (!m_bCallDeadlineSet) {
    if (!m_bCallMayStart && !m_process.IsRunning()) {
      Fail();
      return false;
    }
    if (!EnsureStarted()) {
      Fail();
      m_bLastStartFailed = true;
      return false;
    }
    // The plug-in's time starts with the first request to a running helper.
    m_bCallDeadlineSet = true;
    m_nCallDeadlineMs = NowMs() + m_nCallTimeoutMs;
    m_nCallHelper = m_nStarts;
  } else if (!m_process.IsRunning() || m_nStarts != m_nCallHelper) {
    // A later request goes to the helper that answered the first, or nowhere: what
    // it names (a picture waiting there, a handle lent to it) means nothing to another.
    Fail();
    return false;
  }
  const auto failed = [this] {
    m_bLastTimedOut = TimeLeftMs() == 0;
    Fail();
    return false;
  };
  BYTE header[4];
  std::uint32_t length = 0;
  if (!m_process.Write(request.data(), request.size(), TimeLeftMs()) ||
      !m_process.Read(header, sizeof header, TimeLeftMs()) || (length = spi_helper::MessageLength(header)) == 0)
    return failed();
  answer->resize(length);
  if (!m_process.Read(answer->data(), length, TimeLeftMs())) return failed();
  return true;
}

int CSpiHelper::Load(const std::string& plugin, std::uint32_t* entries, std::string* modulePath) {
  BeginCall(m_nTimeoutMs);
  std::vector<BYTE> answer;
  if (!Call(Writer().U32(spi_helper::kLoad).Text(plugin).Message(), &answer)) return 0;
  Reader reader(answer.data(), answer.size());
  std::uint32_t loaded = 0;
  if (!reader.U32(&loaded) || !reader.U32(entries) || !reader.Text(modulePath, spi_helper::kMaxTextBytes) ||
      !reader.Finished()) {
    Fail();
    return 0;
  }
  if (loaded != 1) return 0;
  m_loaded.insert(plugin);
  // The helper knows the plug-in by the path it was asked with; later calls may use
  // the path its system gave.
  if (!modulePath->empty()) m_loaded.insert(*modulePath);
  return 1;
}

bool CSpiHelper::EnsureLoaded(const std::string& plugin) {
  if (m_process.IsRunning() && m_loaded.count(plugin)) return true;
  std::uint32_t entries = 0;
  std::string modulePath;
  // A plug-in that no longer loads is not asked: the caller answers as for a failure.
  return Load(plugin, &entries, &modulePath) == 1 && m_loaded.count(plugin) != 0;
}

int CSpiHelper::GetPluginInfo(const std::string& plugin, int infoNo, char* buffer, int bufferSize) {
  BeginCall(m_nTimeoutMs);
  if (!buffer || bufferSize < 0 || static_cast<std::uint32_t>(bufferSize) > spi_helper::kMaxTextBytes)
    return 0;
  std::vector<BYTE> answer;
  if (!Call(Writer()
                .U32(spi_helper::kGetPluginInfo)
                .Text(plugin)
                .U32(static_cast<std::uint32_t>(infoNo))
                .Bytes(buffer, static_cast<std::size_t>(bufferSize))
                .Message(),
            &answer))
    return 0;
  Reader reader(answer.data(), answer.size());
  int result = 0;
  std::vector<BYTE> bytes;
  if (!reader.Int(&result) || !reader.Bytes(&bytes, static_cast<std::size_t>(bufferSize)) || !reader.Finished() ||
      bytes.size() != static_cast<std::size_t>(bufferSize)) {
    Fail();
    return 0;
  }
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return result;
}

int CSpiHelper::IsSupported(const std::string& plugin, const char* fileName, const BYTE* header) {
  BeginCall(m_nIsSupportedTimeoutMs);
  if (!fileName) return 0;
  Writer request;
  request.U32(spi_helper::kIsSupported).Text(plugin).Text(fileName);
  if (header) {
    request.Bytes(header, spi::kHeaderBytes);
  } else {
    request.Bytes(nullptr, 0);
  }
  // The short time-out is for the plug-in's answer only: it is loaded first, and asked
  // in the helper that loaded it.
  if (!EnsureLoaded(plugin)) return 0;
  BeginCall(m_nIsSupportedTimeoutMs, false);
  std::vector<BYTE> answer;
  if (!Call(request.Message(), &answer)) return 0;
  Reader reader(answer.data(), answer.size());
  int result = 0;
  if (!reader.Int(&result) || !reader.Finished()) {
    Fail();
    return 0;
  }
  return result;
}

int CSpiHelper::GetPictureInfo(const std::string& plugin, const char* fileName, LONG_PTR offset,
                               SpiPictureInfo* info) {
  BeginCall(m_nTimeoutMs);
  if (!fileName || !info) return kFailed;
  std::vector<BYTE> answer;
  if (!Call(PictureRequest(spi_helper::kGetPictureInfo, plugin, fileName, offset), &answer)) return kFailed;
  Reader reader(answer.data(), answer.size());
  int result = 0, left = 0, top = 0, width = 0, height = 0, xDensity = 0, yDensity = 0, depth = 0;
  std::vector<BYTE> text;
  if (!reader.Int(&result) || !reader.Int(&left) || !reader.Int(&top) || !reader.Int(&width) ||
      !reader.Int(&height) || !reader.Int(&xDensity) || !reader.Int(&yDensity) || !reader.Int(&depth) ||
      !reader.Bytes(&text, spi_helper::kMaxTextBytes) || !reader.Finished()) {
    Fail();
    return kFailed;
  }
  info->left = left;
  info->top = top;
  info->width = width;
  info->height = height;
  info->x_density = static_cast<WORD>(xDensity);
  info->y_density = static_cast<WORD>(yDensity);
  info->colorDepth = static_cast<std::int16_t>(depth);
  info->hTextInfo = result == 0 && !text.empty() ? platform::LocalCopy(text.data(), text.size()) : nullptr;
  return result;
}

int CSpiHelper::GetPicture(const std::string& plugin, const char* fileName, LONG_PTR offset, CSpiPicture* picture) {
  BeginCall(m_nTimeoutMs);
  if (!fileName || !picture) return kFailed;
  picture->Reset();
  std::vector<BYTE> answer;
  if (!Call(PictureRequest(spi_helper::kGetPicture, plugin, fileName, offset), &answer)) return kFailed;
  Reader reader(answer.data(), answer.size());
  int result = 0;
  std::uint32_t infoBytes = 0, bitsBytes = 0;
  if (!reader.Int(&result) || !reader.U32(&infoBytes) || !reader.U32(&bitsBytes) || !reader.Finished()) {
    Fail();
    return kFailed;
  }
  if (result != 0) return result;
  // The blocks as the plug-in handed them back (an empty one: it handed back none);
  // the caller checks what they hold.
  const std::uint64_t total = static_cast<std::uint64_t>(infoBytes) + bitsBytes;
  if (total == 0) return 0;
  if (total > kMaxPictureBytes) {
    // No 32-bit process holds that much: the answer makes no sense.
    Fail();
    return kFailed;
  }
  // The picture waits in the helper that answered; gone, it is gone too.
  if (!m_process.IsRunning()) {
    Fail();
    return kFailed;
  }
  if (!m_pBlock || total > m_pBlock->size() || total < m_pBlock->size() / 2) {
    // The old block is let go first (a picture still read keeps it), and the helper
    // lets go of it when it is lent the new one.
    m_pBlock.reset();
    m_nLent = 0;
    auto block = std::make_shared<platform::SharedMemory>();
    if (!block->Create(static_cast<std::size_t>(total))) return spi::kNoMemory;
    m_pBlock = std::move(block);
  }
  if (m_nLent == 0) {
    const std::uint64_t lent = m_process.Lend(*m_pBlock);
    // A helper that has ended since it answered takes its picture with it.
    if (lent == 0 && !m_process.IsRunning()) {
      Fail();
      return kFailed;
    }
    // The helper is a 32-bit process: its handles are 32-bit values.
    if (lent == 0 || lent > 0xFFFFFFFFull) return spi::kNoMemory;
    m_nLent = static_cast<std::uint32_t>(lent);
  }
  const bool keep = m_pBlock->size() <= m_nKeepBlockBytes;
  if (!Call(Writer()
                .U32(spi_helper::kSharePicture)
                .U32(m_nLent)
                .U32(static_cast<std::uint32_t>(m_pBlock->size()))
                .U32(keep ? 1 : 0)
                .Message(),
            &answer))
    return kFailed;
  Reader shared(answer.data(), answer.size());
  std::uint32_t copied = 0;
  if (!shared.U32(&copied) || !shared.Finished()) {
    Fail();
    return kFailed;
  }
  if (copied != 1) {
    // The helper could not map the block (its address space is small): it lets go of
    // the handle, and a later picture gets a new one.
    m_pBlock.reset();
    m_nLent = 0;
    return spi::kNoMemory;
  }
  // Inside the block by the checks above; what the helper claimed is read there only.
  const BYTE* data = m_pBlock->data();
  const bool held = picture->SetShared(m_pBlock, infoBytes ? data : nullptr, infoBytes,
                                         bitsBytes ? data + infoBytes : nullptr, bitsBytes);
  if (!keep) {
    // The helper has let go of it: it goes with its picture.
    m_pBlock.reset();
    m_nLent = 0;
  }
  return held ? 0 : spi::kNoMemory;
}
