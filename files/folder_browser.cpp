#include "files/folder_browser.h"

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

const std::vector<std::string>& CFolderBrowser::List(const std::string& currentPath) {
  return m_listing.List(currentPath, m_plugins, m_loader.PluginGeneration());
}

bool CFolderBrowser::Step(const std::string& currentPath, int direction,
                          const std::function<bool(const std::string&)>& open, const std::function<bool()>& askWrap) {
  if (currentPath.empty()) return false;
  // Copies: `open` changes the current path, and it and the question may list again.
  const std::string current = currentPath;
  const std::vector<std::string> list = List(current);
  std::string opened;
  const bool done = StepThroughFolder(
      list, current, direction,
      [&](const std::string& path) {
        if (!open(path)) return false;
        opened = path;
        return true;
      },
      [&] {
        m_loader.Cancel();
        return askWrap();
      });
  if (!done) return false;
  const int i = direction > 0 ? FindNextIndex(list, opened) : FindPreviousIndex(list, opened);
  if (i >= 0) m_loader.Prefetch(list[static_cast<std::size_t>(i)]);
  return true;
}
