#include "platform/find_file.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>

namespace platform {

struct FileFind::State {
  DIR* dir = nullptr;
  std::string folder;    // folder as the pattern gives it, with its separator, or empty
  std::string wildcard;
  std::string next;
  bool hasNext = false;
  std::string current;
  bool started = false;
  // The current match looked at once, on the first question about it.
  mutable bool looked = false;
  mutable bool isDirectory = false;
  mutable FileStamp stamp;

  void Look() const {
    if (looked) return;
    looked = true;
    struct stat st;
    const std::string path = (folder.empty() ? std::string("./") : folder) + current;
    if (::stat(path.c_str(), &st) != 0) return;
    isDirectory = S_ISDIR(st.st_mode);
    stamp.size = st.st_size;
    stamp.lastWrite = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kFileTimePerSecond + st.st_mtim.tv_nsec;
  }

  bool Advance() {
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (::fnmatch(wildcard.c_str(), entry->d_name, FNM_NOESCAPE | FNM_CASEFOLD) != 0) continue;
      next = entry->d_name;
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
  auto state = std::make_unique<State>();
  const char* slash = nullptr;
  for (const char* p = pattern; *p; ++p) {
    if (*p == '\\' || *p == '/') slash = p;
  }
  std::string folder;
  if (slash) {
    // The folder keeps '/' separators only: "dir\sub\" becomes "dir/sub/".
    folder.assign(pattern, slash + 1);
    for (char& c : folder) {
      if (c == '\\') c = '/';
    }
    state->wildcard = slash + 1;
  } else {
    state->wildcard = pattern;
  }
  // "*.*" names every file on Windows, those without a dot included.
  if (state->wildcard == "*.*") state->wildcard = "*";
  state->folder = folder;
  state->dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!state->dir) return false;
  m_state = std::move(state);
  if (!m_state->Advance()) {
    Close();
    return false;
  }
  return true;
}

bool FileFind::Next() {
  if (!m_state || !m_state->hasNext) return false;
  m_state->current = m_state->next;
  m_state->started = true;
  m_state->looked = false;
  m_state->isDirectory = false;
  m_state->stamp = FileStamp{};
  return m_state->Advance();
}

std::string FileFind::GetFilePath() const {
  if (!m_state || !m_state->started) return {};
  return m_state->folder + m_state->current;
}

bool FileFind::IsDirectory() const {
  if (!m_state || !m_state->started) return false;
  m_state->Look();
  return m_state->isDirectory;
}

FileStamp FileFind::GetStamp() const {
  if (!m_state || !m_state->started) return {};
  m_state->Look();
  return m_state->stamp;
}

void FileFind::Close() {
  if (m_state && m_state->dir) ::closedir(m_state->dir);
  m_state.reset();
}

}  // namespace platform
