// A search for the files of one folder that match a wildcard pattern such as
// "C:\spi\*.spi", in the order the file system yields them (not sorted), as
// CFileFind does it.
// Windows: FindFirstFileA / FindNextFileA / FindClose; the system's own matching.
// POSIX:   opendir / readdir / closedir with fnmatch. Both '\' and '/' separate the
//          folder from the wildcard (the program writes '\' into patterns); '*' and '?'
//          match as on Windows ("*.*" matches names without a dot too), and letters
//          match without regard to case, so a
//          folder yields the same plug-ins on every platform.
// Folders whose names match are yielded too, as on Windows; "." and ".." never.
#pragma once

#include <memory>
#include <string>

#include "platform/file.h"

namespace platform {

class FileFind {
 public:
  FileFind();
  ~FileFind();
  FileFind(const FileFind&) = delete;
  FileFind& operator=(const FileFind&) = delete;

  // Starts a search; false when nothing matches (or the folder cannot be read).
  bool Begin(const char* pattern);
  // Steps to the next match. True while more matches follow this one; false when
  // this is the last (it is still current) or there is none.
  bool Next();
  // Folder of the pattern joined with the current match's name; empty before the
  // first step.
  std::string GetFilePath() const;
  // True when the current match is a folder.
  bool IsDirectory() const;
  // Size and last-write time of the current match, as GetFileStamp gives them (taken
  // from the search itself where the system reports them with each match).
  FileStamp GetStamp() const;
  // Ends the search (also done by the destructor and by the next Begin).
  void Close();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace platform
