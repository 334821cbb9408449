// Folder browsing without the windows: the listing kept between steps, the reads with
// their spare buffer, and the step itself, which after opening a file starts decoding
// the next one in the same direction.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/folder_listing.h"
#include "files/picture_loader.h"
#include "plugins/spi_plugin_list.h"

// Index of the file before `current` in `list`, or -1 when `current` is the first entry
// or not in the list: the step then reaches the beginning.
int FindPreviousIndex(const std::vector<std::string>& list, const std::string& current);

// Index of the file after `current`, or -1 when it is the last entry or not in the list.
int FindNextIndex(const std::vector<std::string>& list, const std::string& current);

// One step from `current` through `list` (direction +1 next, -1 previous), as the
// document makes it: with fewer than two files nothing happens; otherwise the
// neighbour is opened, and when there is none or it cannot be opened `askWrap` is
// asked and on yes the file at the other end is opened. True when a file was opened.
bool StepThroughFolder(const std::vector<std::string>& list, const std::string& current, int direction,
                       const std::function<bool(const std::string&)>& open, const std::function<bool()>& askWrap);

class CFolderBrowser {
 public:
  explicit CFolderBrowser(CSpiPluginList& plugins) : m_plugins(plugins), m_loader(plugins) {}

  // The picture files of currentPath's folder (CFolderListing), valid until the next
  // call.
  const std::vector<std::string>& List(const std::string& currentPath);
  // One step from currentPath (direction +1 next, -1 previous) through the folder's
  // listing (List: what a fresh listing gives), as StepThroughFolder makes it with
  // `open` and `askWrap` (a decode ahead is dropped before the question). When a file
  // was opened, the next one in the same direction is decoded ahead. True when a file
  // was opened.
  bool Step(const std::string& currentPath, int direction, const std::function<bool(const std::string&)>& open,
            const std::function<bool()>& askWrap);

  CPictureLoader& Loader() { return m_loader; }

 private:
  CSpiPluginList& m_plugins;
  CFolderListing m_listing;
  CPictureLoader m_loader;
};
