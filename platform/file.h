// Files opened for reading, by path in the system's multi-byte code page, and the
// size and last-write time of a file or folder.
// Handles and streams are never inherited by a process this one starts.
// Windows: CreateFileA (no inheritance) / ReadFile / SetFilePointerEx / GetFileSizeEx /
//          CloseHandle; _open_osfhandle and _fdopen for a stream; GetFileAttributesExA
//          and GetSystemTimeAsFileTime; GetFileInformationByHandleEx for the change time.
// POSIX:   open / read / lseek / fstat / close (O_CLOEXEC); the handle carries the
//          descriptor; fopen "rbe"; stat and clock_gettime.
#pragma once

#include <cstdio>

#include "platform/types.h"

namespace platform {

enum class FileShare {
  kNone,       // share mode 0: no other opener while we hold it
  kDenyWrite,  // others may read, nobody may write
};

// Opens an existing file for reading. INVALID_HANDLE_VALUE on failure.
HANDLE OpenFileForRead(const char* path, FileShare share);

// Opens an existing file for reading as a C stream ("rb"), sharing reads and writes
// as fopen does; no process this one starts inherits its handle. Null on failure.
std::FILE* OpenFileStream(const char* path);

// Moves a stream `offset` bytes on from where it is, in 64 bits (a file past 2 GiB).
// False when it cannot (a pipe).
bool SeekStream(std::FILE* stream, std::int64_t offset);

// Reads up to `size` bytes; *read gets the count (0 at the end). False on an error.
bool ReadFileBytes(HANDLE file, void* buffer, std::uint32_t size, std::uint32_t* read);

// Moves to an absolute offset. False on an error.
bool SeekFile(HANDLE file, std::uint64_t offset);

// Size in bytes, or -1 when it cannot be told.
std::int64_t FileSize(HANDLE file);

void CloseFile(HANDLE file);

// What tells whether a file changed: its size and last-write time. Times are in the
// system's own unit (100 ns on Windows, 1 ns on POSIX), comparable with
// CurrentFileTime; only equality and differences are meaningful.
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t lastWrite = 0;
  bool operator==(const FileStamp&) const = default;
};

// One second in the unit of FileStamp::lastWrite.
extern const std::int64_t kFileTimePerSecond;

// The stamp of a file or folder (a trailing separator is allowed); false when the path
// cannot be looked at.
bool GetFileStamp(const char* path, FileStamp* stamp);

// The time the entry of a file or folder last changed: its contents, its times, its
// attributes and, for a folder, its entries. Setting the last-write time back (as a copy
// that keeps times does) moves it on. Windows: the change time; POSIX: st_ctime. False
// when the path cannot be looked at.
bool GetChangeTime(const char* path, std::int64_t* changed);

// True when the folder's last-write time changes whenever an entry is added, removed or
// renamed: a folder that is not itself a reparse point (a junction or a link, whose
// own time is the one read), on a local volume of a file system that keeps folder
// times so (NTFS, ReFS). Not on FAT, FAT32 or exFAT (a volume's root keeps no time) or
// a network share. POSIX: always (a folder's time is read through its links).
bool FolderTimeFollowsEntries(const char* folder);

// The present time on the clock that file systems stamp files with.
std::int64_t CurrentFileTime();

// True when `time` (a file's last-write or change time) lies more than two seconds
// before `now`: any change after it falls in another tick of every file system's clock
// (FAT's tick is two seconds), so a stamp unchanged since proves the file unchanged. A
// file written later may change again within the same tick, unseen.
inline bool IsSettled(std::int64_t time, std::int64_t now) { return now - time > 2 * kFileTimePerSecond; }

// Closes a file handle when it goes out of scope.
class ScopedFile {
 public:
  explicit ScopedFile(HANDLE file) : m_file(file) {}
  ~ScopedFile() {
    if (valid()) CloseFile(m_file);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  bool valid() const { return m_file != INVALID_HANDLE_VALUE && m_file != nullptr; }
  HANDLE get() const { return m_file; }

 private:
  HANDLE m_file;
};

// Reads exactly `size` bytes; false when fewer were there or on an error.
inline bool ReadExactly(HANDLE file, void* buffer, std::uint32_t size) {
  std::uint32_t read = 0;
  return ReadFileBytes(file, buffer, size, &read) && read == size;
}

}  // namespace platform
