// Folder browsing without the windows: the listing kept between steps, the reads with
// their spare buffer, and the step itself, which after opening a file starts decoding
// the next one in the same direction.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "document/folder_listing.h"
#include "document/picture_loader.h"
#include "plugins/spi_plugin_list.h"

class CFolderBrowser {
 public:
  explicit CFolderBrowser(CSpiPluginList& plugins) : m_plugins(plugins), m_loader(plugins) {}

  // The picture files of currentPath's folder (CFolderListing), valid until the next
  // call.
  const std::vector<std::string>& List(const std::string& currentPath);
  // One step from currentPath (direction +1 next, -1 previous) through a fresh
  // listing, as StepThroughFolder makes it with `open` and `askWrap` (a decode ahead
  // is dropped before the question). When a file was opened, the next one in the
  // same direction is decoded ahead. True when a file was opened.
  bool Step(const std::string& currentPath, int direction, const std::function<bool(const std::string&)>& open,
            const std::function<bool()>& askWrap);

  CPictureLoader& Loader() { return m_loader; }
  CFolderListing& Listing() { return m_listing; }

 private:
  CSpiPluginList& m_plugins;
  CFolderListing m_listing;
  CPictureLoader m_loader;
};
