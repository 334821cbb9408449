#include "platform/file.h"

#include <windows.h>

namespace platform {

HANDLE OpenFileForRead(const char* path, FileShare share) {
  if (!path) return INVALID_HANDLE_VALUE;
  const DWORD mode = share == FileShare::kDenyWrite ? FILE_SHARE_READ : 0;
  return ::CreateFileA(path, GENERIC_READ, mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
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

}  // namespace platform
