// milaro-spihost32: the 32-bit helper that hosts `.spi` plug-ins for the 64-bit
// program, which cannot load them into its own process (see plugins/spi_helper.h and
// plugins/spi_helper_protocol.h for the messages).
//
// It reads one request at a time from its channel (the end of a pipe of the program
// that started it, the one handle it inherits, named on its command line), calls the
// plug-in named in the request once (the program applies its policy, the retry at
// offset 128 and the rest, around these calls) through the same raw calls the program
// uses for its own plug-ins, and writes the answer back on the channel. Its standard
// handles and the C runtime's standard streams point at NUL before any plug-in is
// loaded: what a plug-in prints goes nowhere. A picture waits here until the program
// lends a block of shared memory for it, and is copied there. It ends when the pipe
// closes. A plug-in that crashes or hangs ends or stalls this process only; the
// program then ends it and starts another when it needs one.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/helper_process.h"
#include "platform/library.h"
#include "platform/local_memory.h"
#include "plugins/spi_calls.h"
#include "plugins/spi_helper_protocol.h"
#include "plugins/spi_library.h"
#include "plugins/spi_picture.h"

using spi_helper::Reader;
using spi_helper::Writer;

namespace {

// Plug-ins pass this as their progress callback: it always says "go on".
int WINAPI NoProgress(int, int, LONG_PTR) { return 0; }

bool ReadAll(HANDLE in, void* data, DWORD size) {
  auto* bytes = static_cast<BYTE*>(data);
  while (size > 0) {
    DWORD got = 0;
    if (!::ReadFile(in, bytes, size, &got, nullptr) || got == 0) return false;
    bytes += got;
    size -= got;
  }
  return true;
}

bool WriteAll(HANDLE out, const std::vector<BYTE>& message) {
  const BYTE* bytes = message.data();
  DWORD size = static_cast<DWORD>(message.size());
  while (size > 0) {
    DWORD put = 0;
    if (!::WriteFile(out, bytes, size, &put, nullptr) || put == 0) return false;
    bytes += put;
    size -= put;
  }
  return true;
}

class Host {
 public:
  // The answer to one request; an empty answer for a request that does not parse.
  std::vector<BYTE> Answer(const std::vector<BYTE>& request) {
    Reader reader(request.data(), request.size());
    std::uint32_t op = 0;
    if (!reader.U32(&op)) return {};
    if (op == spi_helper::kSharePicture) return SharePicture(reader);
    // The picture of a GetPicture waits for the request just after it only.
    m_pending.Reset();
    std::string path;
    if (!reader.Text(&path, spi_helper::kMaxTextBytes)) return {};
    switch (op) {
      case spi_helper::kLoad: return Load(path, reader);
      case spi_helper::kGetPluginInfo: return GetPluginInfo(path, reader);
      case spi_helper::kIsSupported: return IsSupported(path, reader);
      case spi_helper::kGetPictureInfo: return GetPictureInfo(path, reader);
      case spi_helper::kGetPicture: return GetPicture(path, reader);
    }
    return {};
  }

 private:
  // The plug-in at path, loaded on first use (the raw calls over its library); null
  // when it does not load.
  CSpiLibraryCalls* Plugin(const std::string& path) {
    auto found = m_plugins.find(path);
    if (found != m_plugins.end()) return &found->second;
    CSpiLibrary library;
    if (!library.Load(path.c_str())) return nullptr;
    return &m_plugins.emplace(path, CSpiLibraryCalls(std::move(library))).first->second;
  }

  std::vector<BYTE> Load(const std::string& path, Reader& reader) {
    if (!reader.Finished()) return {};
    CSpiLibraryCalls* plugin = Plugin(path);
    if (!plugin) return Writer().U32(0).U32(0).Text("").Message();
    const std::uint32_t entries = (plugin->Has(CSpiCalls::kIsSupported) ? spi_helper::kHasIsSupported : 0) |
                                  (plugin->Has(CSpiCalls::kGetPictureInfo) ? spi_helper::kHasGetPictureInfo : 0) |
                                  (plugin->Has(CSpiCalls::kGetPicture) ? spi_helper::kHasGetPicture : 0);
    return Writer().U32(1).U32(entries).Text(plugin->Library()->ModulePath()).Message();
  }

  std::vector<BYTE> GetPluginInfo(const std::string& path, Reader& reader) {
    int infoNo = 0;
    std::vector<BYTE> buffer;
    if (!reader.Int(&infoNo) || !reader.Bytes(&buffer, spi_helper::kMaxTextBytes) || !reader.Finished()) return {};
    CSpiLibraryCalls* plugin = Plugin(path);
    const int result = plugin ? plugin->GetPluginInfo(infoNo, reinterpret_cast<char*>(buffer.data()),
                                                            static_cast<int>(buffer.size()))
                              : 0;
    return Writer().U32(static_cast<std::uint32_t>(result)).Bytes(buffer.data(), buffer.size()).Message();
  }

  std::vector<BYTE> IsSupported(const std::string& path, Reader& reader) {
    std::string fileName;
    std::vector<BYTE> header;
    if (!reader.Text(&fileName, spi_helper::kMaxTextBytes) || !reader.Bytes(&header, spi::kHeaderBytes) ||
        !reader.Finished() || (!header.empty() && header.size() != spi::kHeaderBytes))
      return {};
    CSpiLibraryCalls* plugin = Plugin(path);
    int result = 0;
    if (plugin && plugin->Has(CSpiCalls::kIsSupported)) {
      result = header.empty() ? plugin->IsSupportedFile(fileName.c_str())
                              : plugin->IsSupported(fileName.c_str(), header.data());
    }
    return Writer().U32(static_cast<std::uint32_t>(result)).Message();
  }

  // The rest of a GetPictureInfo or GetPicture request: file name, offset.
  static bool ReadPictureRequest(Reader& reader, std::string* fileName, std::uint32_t* offset) {
    return reader.Text(fileName, spi_helper::kMaxTextBytes) && reader.U32(offset) && reader.Finished();
  }

  std::vector<BYTE> GetPictureInfo(const std::string& path, Reader& reader) {
    std::string fileName;
    std::uint32_t offset = 0;
    if (!ReadPictureRequest(reader, &fileName, &offset)) return {};
    CSpiLibraryCalls* plugin = Plugin(path);
    SpiPictureInfo info{};
    int result = spi::kNotImplemented;
    if (plugin && plugin->Has(CSpiCalls::kGetPictureInfo))
      result = plugin->GetPictureInfo(fileName.c_str(), static_cast<LONG_PTR>(offset), &info);
    // The text block belongs to the caller after a success only (a failing plug-in may
    // leave anything there); its copy goes along and the block is freed here.
    std::vector<BYTE> text;
    if (result == 0 && info.hTextInfo) {
      const std::size_t size = platform::LocalSize(info.hTextInfo);
      platform::ScopedLocalLock lock(info.hTextInfo);
      if (lock.get() && size <= spi_helper::kMaxTextBytes) {
        const BYTE* bytes = static_cast<const BYTE*>(lock.get());
        text.assign(bytes, bytes + size);
      }
    }
    if (result == 0 && info.hTextInfo) platform::LocalFree(info.hTextInfo);
    Writer answer;
    answer.U32(static_cast<std::uint32_t>(result));
    for (const LONG value : {info.left, info.top, info.width, info.height}) answer.U32(static_cast<std::uint32_t>(value));
    answer.U32(info.x_density).U32(info.y_density).U32(static_cast<std::uint32_t>(info.colorDepth));
    return answer.Bytes(text.data(), text.size()).Message();
  }

  std::vector<BYTE> GetPicture(const std::string& path, Reader& reader) {
    std::string fileName;
    std::uint32_t offset = 0;
    if (!ReadPictureRequest(reader, &fileName, &offset)) return {};
    CSpiLibraryCalls* plugin = Plugin(path);
    int result = spi::kNotImplemented;
    if (plugin && plugin->Has(CSpiCalls::kGetPicture))
      result = plugin->GetPicture(fileName.c_str(), static_cast<LONG_PTR>(offset), &m_pending, NoProgress, 0);
    Writer answer;
    answer.U32(static_cast<std::uint32_t>(result));
    // A picture that is kept waits (locked) until the program has lent a block for it
    // (or asks something else).
    if (result != 0) m_pending.Reset();
    return answer.U32(static_cast<std::uint32_t>(m_pending.InfoBytes()))
        .U32(static_cast<std::uint32_t>(m_pending.BitsBytes()))
        .Message();
  }

  // Copies the waiting picture's two blocks, one after the other, into the block the
  // program lent. The block stays mapped while the program lends the same one: its pages
  // are then already there, and a new block's first touch is what a large picture costs
  // most. A block of another handle replaces it, after the old one is let go (this
  // process has little address space).
  std::vector<BYTE> SharePicture(Reader& reader) {
    std::uint32_t handle = 0, size = 0, keep = 0;
    if (!reader.U32(&handle) || !reader.U32(&size) || !reader.U32(&keep) || !reader.Finished()) return {};
    const bool copied = Copy(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle)), size);
    m_pending.Reset();
    // A block not kept is given back at once (the program holds it while it reads it).
    if (keep != 1) m_block.reset();
    return Writer().U32(copied ? 1 : 0).Message();
  }

  bool Copy(HANDLE handle, DWORD size) {
    if (!m_block || m_block->mapping != handle) {
      m_block.reset();
      auto block = std::make_unique<LentBlock>();
      block->mapping = handle;
      block->view = static_cast<BYTE*>(::MapViewOfFile(handle, FILE_MAP_WRITE, 0, 0, size));
      if (!block->view) return false;
      block->size = size;
      m_block = std::move(block);
    }
    const std::size_t infoSize = m_pending.InfoBytes();
    const std::size_t bitsSize = m_pending.BitsBytes();
    const unsigned long long total = static_cast<unsigned long long>(infoSize) + bitsSize;
    if (total == 0 || total > m_block->size) return false;
    if (infoSize) std::memcpy(m_block->view, m_pending.Info(), infoSize);
    if (bitsSize) std::memcpy(m_block->view + infoSize, m_pending.Bits(), bitsSize);
    return true;
  }

  // The block the program lent last, mapped for writing.
  struct LentBlock {
    HANDLE mapping = nullptr;
    BYTE* view = nullptr;
    DWORD size = 0;
    ~LentBlock() {
      if (view) ::UnmapViewOfFile(view);
      if (mapping) ::CloseHandle(mapping);
    }
  };

  std::map<std::string, CSpiLibraryCalls> m_plugins;
  // A plug-in's picture waiting for its block.
  CSpiPicture m_pending;
  std::unique_ptr<LentBlock> m_block;
};

// The channel named on the command line, by an argument of its own (the program's path
// or any other argument may hold the option's text); null when there is none or it is
// not a pipe.
HANDLE ChannelFromCommandLine() {
  constexpr std::size_t kOptionLength = sizeof platform::kHelperChannelOption - 1;
  for (int i = 1; i < __argc; ++i) {
    const char* argument = __argv[i];
    if (!argument || std::strncmp(argument, platform::kHelperChannelOption, kOptionLength) != 0) continue;
    const char* digits = argument + kOptionLength;
    if (*digits < '0' || *digits > '9') return nullptr;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, 10);
    if (value == 0 || *end != '\0') return nullptr;
    const HANDLE channel = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(value));
    if (::GetFileType(channel) != FILE_TYPE_PIPE) return nullptr;
    // A process a plug-in starts gets no copy of it.
    ::SetHandleInformation(channel, HANDLE_FLAG_INHERIT, 0);
    return channel;
  }
  return nullptr;
}

// Standard input, output and error, of the system and of the C runtime, point at NUL.
void SilenceStandardHandles() {
  const HANDLE nulIn = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  const HANDLE nulOut = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  ::SetStdHandle(STD_INPUT_HANDLE, nulIn);
  ::SetStdHandle(STD_OUTPUT_HANDLE, nulOut);
  ::SetStdHandle(STD_ERROR_HANDLE, nulOut);
  const int in = ::_open("NUL", _O_RDONLY | _O_BINARY);
  const int out = ::_open("NUL", _O_WRONLY | _O_BINARY);
  if (in >= 0) ::_dup2(in, 0);
  if (out >= 0) {
    ::_dup2(out, 1);
    ::_dup2(out, 2);
  }
  if (in > 2) ::_close(in);
  if (out > 2) ::_close(out);
  std::freopen("NUL", "rb", stdin);
  std::freopen("NUL", "wb", stdout);
  std::freopen("NUL", "wb", stderr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // A crashing plug-in ends this process without a dialog.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  platform::RemoveCurrentDirectoryFromLibrarySearch();
  const HANDLE channel = ChannelFromCommandLine();
  SilenceStandardHandles();
  if (!channel) return 1;
  if (!WriteAll(channel, Writer().U32(spi_helper::kReady).U32(spi_helper::kProtocolVersion).Message())) return 1;
  Host host;
  for (;;) {
    BYTE header[4];
    if (!ReadAll(channel, header, sizeof header)) return 0;  // the program closed the pipe
    const std::uint32_t length = spi_helper::MessageLength(header);
    if (length == 0) return 1;
    std::vector<BYTE> request(length);
    if (!ReadAll(channel, request.data(), length)) return 1;
    const std::vector<BYTE> answer = host.Answer(request);
    if (answer.empty() || !WriteAll(channel, answer)) return 1;
  }
}
