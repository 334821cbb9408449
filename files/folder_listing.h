// The listing of a folder's picture files, kept between steps: the one listing the
// viewer, the tools, the benchmarks and the tests use.
//
// The listing holds every file (not folder) of the current file's folder for which
// the extension, or else a plug-in, says picture (no cap), each as its full path
// lower-cased with the code page's multi-byte rules, sorted by plain byte comparison
// as strcmp does it: file10.jpg comes before file2.jpg, digits before letters. A
// listing made by a new CFolderListing is made afresh; a kept one lists the folder
// again only when its last-write time or its change time moved (a file added, removed or
// renamed; the change time moves as well when the last-write time is set back),
// another folder is asked for, or the plug-ins changed. That holds only where the
// folder's time follows its entries (platform::FolderTimeFollowsEntries: a local NTFS
// or ReFS folder that is no junction or link); anywhere else the folder is listed at
// every call. A plug-in's answer about a file is reused while the file's size and
// last-write time are the same; a file rewritten in place leaves the folder's times
// alone, so while the listing is kept each file with a plug-in's answer is looked at
// again (one stamp a file) and asked anew when it changed.
// A "no" about a file that could not be opened (held by another program with no
// sharing, still being copied) is no answer: it is not kept, and the listing is made
// again at the next call.
// A folder or file written less than two seconds before it was looked at is never
// trusted: file systems stamp times in ticks (up to two seconds), so a change in the
// same tick would look like no change.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "plugins/spi_plugin_list.h"

// The folder part of a path, with its closing separator ("C:\pics\" of "C:\pics\a.jpg",
// "C:" of "C:a.jpg"): what comes before platform::SplitPath's last component; empty when
// the path names no folder.
std::string FolderOf(const std::string& path);

class CFolderListing {
 public:
  // The listing of currentPath's folder; empty when currentPath is empty or the
  // folder cannot be searched. `pluginGeneration` changes whenever the plug-in list
  // does. Valid until the next call.
  const std::vector<std::string>& List(const std::string& currentPath, CSpiPluginList& plugins,
                                       unsigned pluginGeneration);
  // How many times the folder was searched (for tests and benchmarks).
  int SearchCount() const { return m_nSearches; }

 private:
  struct Answer {
    platform::FileStamp stamp;
    bool supported;
    // The stamp was older than a tick when the plug-ins were asked: a later change shows.
    bool settled;
  };

  // Asks the plug-ins again about each file with a kept answer whose stamp moved (or
  // was too young to prove anything); false when one now answers otherwise, is gone or
  // cannot be opened, and the folder must be listed again.
  bool RecheckAnswers(CSpiPluginList& plugins, std::int64_t now);
  // Forgets everything: the next List lists afresh.
  void Clear();

  std::string m_strFolder;
  platform::FileStamp m_folderStamp;
  std::int64_t m_folderChanged = 0;
  bool m_bTrusted = false;
  unsigned m_nGeneration = 0;
  std::vector<std::string> m_list;
  // The plug-ins' answers about the files of m_strFolder that have no built-in
  // extension, by the path the search reports.
  std::unordered_map<std::string, Answer> m_answers;
  int m_nSearches = 0;
};
