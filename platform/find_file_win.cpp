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
  m_state = std::make_unique<State>();
  m_state->find = find;
  // The folder part ends at the last '\', '/' or drive colon, skipping the second
  // byte of double-byte characters (CharNextA knows the system code page).
  const char* end = pattern;
  for (const char* p = pattern; *p; p = ::CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') end = p + 1;
  }
  m_state->folder.assign(pattern, end);
  if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) {
    if (!m_state->Advance()) {
      Close();
      return false;
    }
  } else {
    m_state->Take(data);
    m_state->hasNext = true;
  }
  return true;
}

bool FileFind::Next() {
  if (!m_state || !m_state->hasNext) return false;
  m_state->current = m_state->next;
  m_state->currentIsDirectory = m_state->nextIsDirectory;
  m_state->currentStamp = m_state->nextStamp;
  m_state->started = true;
  return m_state->Advance();
}

std::string FileFind::GetFilePath() const {
  if (!m_state || !m_state->started) return {};
  return m_state->folder + m_state->current;
}

bool FileFind::IsDirectory() const { return m_state && m_state->started && m_state->currentIsDirectory; }

FileStamp FileFind::GetStamp() const {
  return m_state && m_state->started ? m_state->currentStamp : FileStamp{};
}

void FileFind::Close() {
  if (m_state && m_state->find != INVALID_HANDLE_VALUE) ::FindClose(m_state->find);
  m_state.reset();
}

}  // namespace platform
