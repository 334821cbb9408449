#include "files/folder_listing.h"

#include <algorithm>
#include <cstring>

#include "files/picture_file.h"
#include "platform/file.h"
#include "platform/find_file.h"
#include "platform/path_parts.h"

namespace {

// Whether the file opens as the plug-ins open it (no sharing): one that does not (held
// by another program, still being copied) got no real answer from them.
bool Opens(const std::string& path) {
  platform::ScopedFile file(platform::OpenFileForRead(path.c_str(), platform::FileShare::kNone));
  return file.valid();
}

// Whether a plug-in takes the file. *answered is false when a "no" proves nothing: the
// file could not be opened before or after the question.
bool Ask(CSpiPluginList& plugins, const std::string& path, bool* answered) {
  const bool opened = Opens(path);
  const bool picture = plugins.IsSupported(path.c_str()) != 0;
  *answered = picture || (opened && Opens(path));
  return picture;
}

}  // namespace

std::string FolderOf(const std::string& path) { return path.substr(0, platform::SplitPath(path).nameStart); }

bool CFolderListing::RecheckAnswers(CSpiPluginList& plugins, std::int64_t now) {
  for (auto& [path, answer] : m_answers) {
    platform::FileStamp stamp;
    if (!platform::GetFileStamp(path.c_str(), &stamp)) return false;
    if (answer.settled && stamp == answer.stamp) continue;
    bool answered = true;
    const bool picture = Ask(plugins, path, &answered);
    if (!answered) return false;
    const bool same = picture == answer.supported;
    // Kept either way: listing again reuses it instead of asking twice.
    answer = Answer{stamp, picture, platform::IsSettled(stamp.lastWrite, now)};
    if (!same) return false;
  }
  return true;
}

void CFolderListing::Clear() {
  m_strFolder.clear();
  m_bTrusted = false;
  m_list.clear();
  m_answers.clear();
}

const std::vector<std::string>& CFolderListing::List(const std::string& currentPath, CSpiPluginList& plugins,
                                                     unsigned pluginGeneration) {
  if (currentPath.empty()) {
    Clear();
    return m_list;
  }
  const std::string folder = FolderOf(currentPath);
  const char* folderName = folder.empty() ? "." : folder.c_str();
  const std::int64_t now = platform::CurrentFileTime();
  platform::FileStamp folderStamp;
  std::int64_t folderChanged = 0;
  const bool stamped =
      platform::GetFileStamp(folderName, &folderStamp) && platform::GetChangeTime(folderName, &folderChanged);
  if (stamped && m_bTrusted && folder == m_strFolder && folderStamp == m_folderStamp &&
      folderChanged == m_folderChanged && pluginGeneration == m_nGeneration && RecheckAnswers(plugins, now))
    return m_list;

  const bool sameAnswers = folder == m_strFolder && pluginGeneration == m_nGeneration;
  std::unordered_map<std::string, Answer> answers;
  // A file the plug-ins could not open makes the listing one to list again.
  bool unanswered = false;
  m_list.clear();
  ++m_nSearches;
  platform::FileFind finder;
  // The folder text ends with its separator, so the pattern adds none: the reported
  // paths then read exactly like the current path and compare equal to it.
  if (finder.Begin((folder + "*.*").c_str())) {
    bool more = true;
    while (more) {
      more = finder.Next();
      if (finder.IsDirectory()) continue;
      const std::string path = finder.GetFilePath();
      if (path.empty()) continue;
      bool picture = ChooseReader(path) != PictureReader::kPlugin;
      if (!picture && plugins.GetSize() > 0) {
        const platform::FileStamp stamp = finder.GetStamp();
        bool answered = true;
        const auto known = sameAnswers ? m_answers.find(path) : m_answers.end();
        if (known != m_answers.end() && known->second.settled && known->second.stamp == stamp) {
          picture = known->second.supported;
          answers[path] = known->second;
        } else {
          picture = Ask(plugins, path, &answered);
          if (answered) answers[path] = Answer{stamp, picture, platform::IsSettled(stamp.lastWrite, now)};
        }
        if (!answered) unanswered = true;
      }
      if (picture) m_list.push_back(LowerPath(path));
    }
  }
  // Plain byte order, each byte unsigned, as strcmp compares.
  std::sort(m_list.begin(), m_list.end(),
            [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
  m_answers = std::move(answers);
  m_strFolder = folder;
  m_nGeneration = pluginGeneration;
  // Kept only where the folder's time follows its entries, when the folder did not
  // change while it was searched and has not changed in the last tick.
  platform::FileStamp after;
  std::int64_t changedAfter = 0;
  m_bTrusted = !unanswered && stamped && platform::FolderTimeFollowsEntries(folderName) &&
               platform::GetFileStamp(folderName, &after) && after == folderStamp &&
               platform::GetChangeTime(folderName, &changedAfter) && changedAfter == folderChanged &&
               platform::IsSettled(folderStamp.lastWrite, now) && platform::IsSettled(folderChanged, now);
  m_folderStamp = folderStamp;
  m_folderChanged = folderChanged;
  return m_list;
}
