#include "platform/find_file.h"

#include <windows.h>

#include <cstring>

namespace platform {

struct FileFind::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  std::string folder;     // folder of the pattern with its trailing separator, or empty
  std::string next;       // name of the match after the current one
  bool nextIsDirectory = false;
  FileStamp nextStamp;
  bool hasNext = false;
  std::string current;    // name of the current match
  bool currentIsDirectory = false;
  FileStamp currentStamp;
  bool started = false;

  void Take(const WIN32_FIND_DATAA& data) {
    next = data.cFileName;
    nextIsDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    nextStamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                               data.nFileSizeLow);
    nextStamp.lastWrite = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
  }

  bool Advance() {
    WIN32_FIND_DATAA data;
    while (::FindNextFileA(find, &data)) {
      if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0)
        continue;
      Take(data);
      return hasNext = true;
    }
    return hasNext = false;
  }
};

FileFind::FileFind() = default;

FileFind::~FileFind() { Close(); }

bool FileFind::Begin(const char* pattern) {
  Close();
  if (!pattern) return false;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  state_ = std::make_unique<State>();
  state_->find = find;
  // The folder part ends at the last '\', '/' or drive colon, skipping the second
  // byte of double-byte characters (CharNextA knows the system code page).
  const char* end = pattern;
  for (const char* p = pattern; *p; p = ::CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') end = p + 1;
  }
  state_->folder.assign(pattern, end);
  if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) {
    if (!state_->Advance()) {
      Close();
      return false;
    }
  } else {
    state_->Take(data);
    state_->hasNext = true;
  }
  return true;
}

bool FileFind::Next() {
  if (!state_ || !state_->hasNext) return false;
  state_->current = state_->next;
  state_->currentIsDirectory = state_->nextIsDirectory;
  state_->currentStamp = state_->nextStamp;
  state_->started = true;
  return state_->Advance();
}

std::string FileFind::GetFilePath() const {
  if (!state_ || !state_->started) return {};
  return state_->folder + state_->current;
}

bool FileFind::IsDirectory() const { return state_ && state_->started && state_->currentIsDirectory; }

FileStamp FileFind::GetStamp() const {
  return state_ && state_->started ? state_->currentStamp : FileStamp{};
}

void FileFind::Close() {
  if (state_ && state_->find != INVALID_HANDLE_VALUE) ::FindClose(state_->find);
  state_.reset();
}

}  // namespace platform
