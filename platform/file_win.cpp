#include "platform/file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

namespace platform {

HANDLE OpenFileForRead(const char* path, FileShare share) {
  if (!path) return INVALID_HANDLE_VALUE;
  const DWORD mode = share == FileShare::kDenyWrite ? FILE_SHARE_READ : 0;
  return ::CreateFileA(path, GENERIC_READ, mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

std::FILE* OpenFileStream(const char* path) {
  if (!path) return nullptr;
  // No security attributes: the handle is not inheritable (fopen's is).
  const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = ::_fdopen(fd, "rb");
  if (!stream) ::_close(fd);  // closes the handle too
  return stream;
}

bool SeekStream(std::FILE* stream, std::int64_t offset) {
  return ::_fseeki64(stream, offset, SEEK_CUR) == 0;
}

bool ReadFileBytes(HANDLE file, void* buffer, std::uint32_t size, std::uint32_t* read) {
  DWORD got = 0;
  const BOOL ok = ::ReadFile(file, buffer, size, &got, nullptr);
  if (read) *read = got;
  return ok != FALSE;
}

bool SeekFile(HANDLE file, std::uint64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) != FALSE;
}

std::int64_t FileSize(HANDLE file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size)) return -1;
  return size.QuadPart;
}

void CloseFile(HANDLE file) { ::CloseHandle(file); }

const std::int64_t kFileTimePerSecond = 10000000;

namespace {
std::int64_t ToInt64(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}
}  // namespace

bool GetFileStamp(const char* path, FileStamp* stamp) {
  if (!path || !stamp) return false;
  std::string name = path;
  // "C:\pics" names the folder only without its closing separator; "C:" keeps it.
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return false;
  stamp->size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  stamp->lastWrite = ToInt64(data.ftLastWriteTime);
  return true;
}

bool GetChangeTime(const char* path, std::int64_t* changed) {
  if (!path || !changed) return false;
  std::string name = path;
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  // Backup semantics open a folder as well; reading attributes needs no other right.
  const HANDLE h = ::CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO info{};
  const bool got = ::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) != FALSE;
  ::CloseHandle(h);
  if (got) *changed = info.ChangeTime.QuadPart;
  return got;
}

bool FolderTimeFollowsEntries(const char* folder) {
  if (!folder) return false;
  std::string name = folder;
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  char root[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameA(name.c_str(), root, sizeof root)) return false;
  const UINT type = ::GetDriveTypeA(root);
  if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) return false;
  char system[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, system, sizeof system)) return false;
  return ::lstrcmpiA(system, "NTFS") == 0 || ::lstrcmpiA(system, "ReFS") == 0;
}

std::int64_t CurrentFileTime() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return ToInt64(now);
}

}  // namespace platform
