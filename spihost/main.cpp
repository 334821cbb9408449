// milaro-spihost32: the 32-bit helper that hosts `.spi` plug-ins for the 64-bit
// program, which cannot load them into its own process (see plugins/spi_helper.h and
// plugins/spi_helper_protocol.h for the messages).
//
// It reads one request at a time from its channel (the end of a pipe of the program
// that started it, the one handle it inherits, named on its command line), calls the
// plug-in named in the request once (the program applies its policy, the retry at
// offset 128 and the rest, around these calls), through the record and the raw calls
// the program uses for its own plug-ins, and writes the answer back on the channel. Its standard handles and the C runtime's
// standard streams point at NUL before any plug-in is loaded: what a plug-in prints
// goes nowhere. A picture's blocks
// go into a new block of named shared memory, kept until the next request. It ends
// when the pipe closes. A plug-in that crashes or hangs ends or stalls this process
// only; the program then ends it and starts another when it needs one.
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
#include "plugins/spi_plugin.h"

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

// Size of a block a plug-in handed back, or 0 for none.
DWORD BlockSize(HLOCAL block) { return block ? static_cast<DWORD>(platform::LocalSize(block)) : 0; }

class Host {
 public:
  // The answer to one request; an empty answer for a request that does not parse.
  std::vector<BYTE> Answer(const std::vector<BYTE>& request) {
    Reader reader(request.data(), request.size());
    std::uint32_t op = 0;
    std::string path;
    if (!reader.U32(&op) || !reader.Text(&path, spi_helper::kMaxTextBytes)) return {};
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
  // A plug-in loaded here, and the raw calls over its entry points.
  struct Loaded {
    CSpiPlugin record;
    CSpiLibraryCalls calls;
  };

  // The plug-in at path, loaded on first use; null when it does not load.
  Loaded* Plugin(const std::string& path) {
    auto found = m_plugins.find(path);
    if (found != m_plugins.end()) return &found->second;
    CSpiPlugin record;
    if (!record.Load(path.c_str())) return nullptr;
    CSpiLibraryCalls calls(record.m_pfnGetPluginInfo, record.m_pfnIsSupported, record.m_pfnGetPictureInfo,
                           record.m_pfnGetPicture);
    return &m_plugins.emplace(path, Loaded{std::move(record), calls}).first->second;
  }

  std::vector<BYTE> Load(const std::string& path, Reader& reader) {
    if (!reader.Finished()) return {};
    Loaded* plugin = Plugin(path);
    if (!plugin) return Writer().U32(0).U32(0).Text("").Message();
    const CSpiCalls& calls = plugin->calls;
    const std::uint32_t entries = (calls.Has(CSpiCalls::kIsSupported) ? spi_helper::kHasIsSupported : 0) |
                                  (calls.Has(CSpiCalls::kGetPictureInfo) ? spi_helper::kHasGetPictureInfo : 0) |
                                  (calls.Has(CSpiCalls::kGetPicture) ? spi_helper::kHasGetPicture : 0);
    return Writer().U32(1).U32(entries).Text(plugin->record.m_strModulePath).Message();
  }

  std::vector<BYTE> GetPluginInfo(const std::string& path, Reader& reader) {
    int infoNo = 0;
    std::vector<BYTE> buffer;
    if (!reader.Int(&infoNo) || !reader.Bytes(&buffer, spi_helper::kMaxTextBytes) || !reader.Finished()) return {};
    Loaded* plugin = Plugin(path);
    const int result = plugin ? plugin->calls.GetPluginInfo(infoNo, reinterpret_cast<char*>(buffer.data()),
                                                            static_cast<int>(buffer.size()))
                              : 0;
    return Writer().U32(static_cast<std::uint32_t>(result)).Bytes(buffer.data(), buffer.size()).Message();
  }

  std::vector<BYTE> IsSupported(const std::string& path, Reader& reader) {
    std::string fileName;
    std::vector<BYTE> header;
    if (!reader.Text(&fileName, spi_helper::kMaxTextBytes) || !reader.Bytes(&header, 2048) || !reader.Finished() ||
        (!header.empty() && header.size() != 2048))
      return {};
    Loaded* plugin = Plugin(path);
    int result = 0;
    if (plugin && plugin->calls.Has(CSpiCalls::kIsSupported)) {
      result = header.empty() ? plugin->calls.IsSupportedFile(fileName.c_str())
                              : plugin->calls.IsSupported(fileName.c_str(), header.data());
    }
    return Writer().U32(static_cast<std::uint32_t>(result)).Message();
  }

  // The rest of a GetPictureInfo or GetPicture request: file name, offset, flags.
  static bool ReadPictureRequest(Reader& reader, std::string* fileName, std::uint32_t* offset,
                                 std::uint32_t* flags) {
    return reader.Text(fileName, spi_helper::kMaxTextBytes) && reader.U32(offset) && reader.U32(flags) &&
           reader.Finished();
  }

  std::vector<BYTE> GetPictureInfo(const std::string& path, Reader& reader) {
    std::string fileName;
    std::uint32_t offset = 0, flags = 0;
    if (!ReadPictureRequest(reader, &fileName, &offset, &flags)) return {};
    Loaded* plugin = Plugin(path);
    SpiPictureInfo info{};
    int result = -1;
    if (plugin && plugin->calls.Has(CSpiCalls::kGetPictureInfo))
      result = plugin->calls.GetPictureInfo(fileName.c_str(), static_cast<LONG_PTR>(offset), &info);
    // The text block belongs to the caller after a success only (a failing plug-in may
    // leave anything there); its copy goes along and the block is freed here.
    std::vector<BYTE> text;
    if (result == 0 && info.hTextInfo) {
      const DWORD size = BlockSize(info.hTextInfo);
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
    std::uint32_t offset = 0, flags = 0;
    if (!ReadPictureRequest(reader, &fileName, &offset, &flags)) return {};
    Loaded* plugin = Plugin(path);
    HLOCAL info = nullptr, bits = nullptr;
    int result = -1;
    if (plugin && plugin->calls.Has(CSpiCalls::kGetPicture))
      result = plugin->calls.GetPicture(fileName.c_str(), static_cast<LONG_PTR>(offset), &info, &bits, NoProgress, 0);
    const DWORD infoSize = result == 0 ? BlockSize(info) : 0;
    const DWORD bitsSize = result == 0 ? BlockSize(bits) : 0;
    std::string name;
    if (result == 0 && !Share(info, infoSize, bits, bitsSize, &name)) result = 4;  // memory allocation error
    if (info) platform::LocalFree(info);
    if (bits) platform::LocalFree(bits);
    Writer answer;
    answer.U32(static_cast<std::uint32_t>(result));
    if (result == 0) {
      answer.U32(infoSize).U32(bitsSize).Text(name);
    } else {
      answer.U32(0).U32(0).Text("");
    }
    return answer.Message();
  }

  // Copies the two blocks, one after the other, into a block of named shared memory,
  // which the program has read before it sends its next request. The block is kept and
  // used again for the next picture that fits: its pages are then already there, and
  // a new block's first touch is what a large picture costs most. A larger picture
  // gets a new, larger block, made after the old one is let go (this process has
  // little address space).
  bool Share(HLOCAL info, DWORD infoSize, HLOCAL bits, DWORD bitsSize, std::string* name) {
    const unsigned long long total = static_cast<unsigned long long>(infoSize) + bitsSize;
    if (total == 0) return true;
    if (total > 0xFFFFFFFFull) return false;
    if (!m_picture || m_picture->size < total) {
      m_picture.reset();
      auto picture = std::make_unique<SharedPicture>();
      picture->name =
          "Local\\milaro-spihost-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(m_nShared++);
      picture->mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              static_cast<DWORD>(total), picture->name.c_str());
      // A block of that name made by someone else may be of any size: not used.
      if (!picture->mapping || ::GetLastError() == ERROR_ALREADY_EXISTS) return false;
      picture->view = static_cast<BYTE*>(::MapViewOfFile(picture->mapping, FILE_MAP_WRITE, 0, 0, 0));
      if (!picture->view) return false;
      picture->size = total;
      m_picture = std::move(picture);
    }
    {
      platform::ScopedLocalLock lock(info);
      if (infoSize && lock.get()) std::memcpy(m_picture->view, lock.get(), infoSize);
    }
    {
      platform::ScopedLocalLock lock(bits);
      if (bitsSize && lock.get()) std::memcpy(m_picture->view + infoSize, lock.get(), bitsSize);
    }
    *name = m_picture->name;
    return true;
  }

  struct SharedPicture {
    std::string name;
    HANDLE mapping = nullptr;
    BYTE* view = nullptr;
    unsigned long long size = 0;
    ~SharedPicture() {
      if (view) ::UnmapViewOfFile(view);
      if (mapping) ::CloseHandle(mapping);
    }
  };

  std::map<std::string, Loaded> m_plugins;
  std::unique_ptr<SharedPicture> m_picture;
  unsigned m_nShared = 0;
};

// The channel named on the command line; null when there is none or it is not a pipe.
HANDLE ChannelFromCommandLine() {
  const char* commandLine = ::GetCommandLineA();
  const char* option = commandLine ? std::strstr(commandLine, platform::kHelperChannelOption) : nullptr;
  if (!option) return nullptr;
  char* end = nullptr;
  const unsigned long long value =
      std::strtoull(option + sizeof platform::kHelperChannelOption - 1, &end, 10);
  if (value == 0 || (*end != '\0' && *end != ' ')) return nullptr;
  const HANDLE channel = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(value));
  if (::GetFileType(channel) != FILE_TYPE_PIPE) return nullptr;
  // A process a plug-in starts gets no copy of it.
  ::SetHandleInformation(channel, HANDLE_FLAG_INHERIT, 0);
  return channel;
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
