#include "document/folder_browse.h"

#include <algorithm>
#include <cstring>

#include "document/picture_file.h"
#include "platform/find_file.h"
#include "platform/text.h"

std::string FolderOf(const std::string& path) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\' || c == '/' || c == ':') {
      end = i + 1;
    } else if (platform::IsLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) {
      ++i;  // the second byte may be a backslash byte; it belongs to the character
    }
  }
  return path.substr(0, end);
}

std::vector<std::string> ListPictureFiles(const std::string& currentPath,
                                          const std::function<bool(const std::string&)>& isPictureFile) {
  std::vector<std::string> list;
  if (currentPath.empty()) return list;
  // The folder text ends with its separator, so the pattern adds none: the reported
  // paths then read exactly like the current path and compare equal to it.
  platform::FileFind finder;
  if (!finder.Begin((FolderOf(currentPath) + "*.*").c_str())) return list;
  bool more = true;
  while (more) {
    more = finder.Next();
    if (finder.IsDirectory()) continue;
    const std::string path = finder.GetFilePath();
    if (!path.empty() && isPictureFile(path)) list.push_back(LowerPath(path));
  }
  // Plain byte order, each byte unsigned, as strcmp compares.
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return std::strcmp(a.c_str(), b.c_str()) < 0;
  });
  return list;
}

int FindPreviousIndex(const std::vector<std::string>& list, const std::string& current) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i] == current) return static_cast<int>(i) - 1;
  }
  return -1;
}

int FindNextIndex(const std::vector<std::string>& list, const std::string& current) {
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    if (list[i] == current) return static_cast<int>(i) + 1;
  }
  return -1;
}

bool StepThroughFolder(const std::vector<std::string>& list, const std::string& current, int direction,
                       const std::function<bool(const std::string&)>& open, const std::function<bool()>& askWrap) {
  if (list.size() <= 1) return false;
  const int i = direction > 0 ? FindNextIndex(list, current) : FindPreviousIndex(list, current);
  if (i >= 0 && open(list[static_cast<std::size_t>(i)])) return true;
  // At the end, the current file gone, or the neighbour unreadable.
  return askWrap() && open(direction > 0 ? list.front() : list.back());
}
