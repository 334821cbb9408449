#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The descriptor is kept in the handle, offset by one so that descriptor 0 is not null.
HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1); }
int ToFd(HANDLE file) { return static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1); }

}  // namespace

// POSIX has no share modes; the file is opened plainly for reading.
HANDLE OpenFileForRead(const char* path, FileShare) {
  if (!path) return INVALID_HANDLE_VALUE;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return ToHandle(fd);
}

std::FILE* OpenFileStream(const char* path) { return path ? std::fopen(path, "rbe") : nullptr; }

bool SeekStream(std::FILE* stream, std::int64_t offset) {
  return ::fseeko(stream, static_cast<off_t>(offset), SEEK_CUR) == 0;
}

bool ReadFileBytes(HANDLE file, void* buffer, std::uint32_t size, std::uint32_t* read) {
  std::uint32_t total = 0;
  auto* out = static_cast<char*>(buffer);
  while (total < size) {
    const ssize_t n = ::read(ToFd(file), out + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read) *read = total;
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  if (read) *read = total;
  return true;
}

bool SeekFile(HANDLE file, std::uint64_t offset) {
  return ::lseek(ToFd(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t FileSize(HANDLE file) {
  struct stat st;
  if (::fstat(ToFd(file), &st) != 0) return -1;
  return st.st_size;
}

void CloseFile(HANDLE file) { ::close(ToFd(file)); }

const std::int64_t kFileTimePerSecond = 1000000000;

bool GetFileStamp(const char* path, FileStamp* stamp) {
  if (!path || !stamp) return false;
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  stamp->size = st.st_size;
  stamp->lastWrite = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kFileTimePerSecond + st.st_mtim.tv_nsec;
  return true;
}

bool GetChangeTime(const char* path, std::int64_t* changed) {
  if (!path || !changed) return false;
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  *changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kFileTimePerSecond + st.st_ctim.tv_nsec;
  return true;
}

bool FolderTimeFollowsEntries(const char* folder) { return folder != nullptr; }

std::int64_t CurrentFileTime() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kFileTimePerSecond + now.tv_nsec;
}

}  // namespace platform
