#include "document/folder_browser.h"

#include "document/folder_browse.h"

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
