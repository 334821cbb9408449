// The one walk over a path's characters that the folder, the file name, the closing
// backslash and the extension all come from, in code page 932.
#include <gtest/gtest.h>

#include <string>

#include "files/folder_listing.h"
#include "files/picture_file.h"
#include "platform/path_parts.h"
#include "plugins/mbcs_text.h"

namespace {

TEST(PathParts, OneRuleForFolderNameBackslashAndDot) {
  const struct {
    const char* path;
    const char* folder;     // up to the last component
    const char* extension;  // after the last dot; null: no dot
    bool endsWithBackslash;
  } cases[] = {
      {"C:\\pics\\a.jpg", "C:\\pics\\", "jpg", false},
      {"/tmp/pics/a.jpg", "/tmp/pics/", "jpg", false},
      {"a.jpg", "", "jpg", false},
      {"", "", nullptr, false},
      // A drive's colon separates; no other colon does.
      {"C:a.jpg", "C:", "jpg", false},
      {"C:", "C:", nullptr, false},
      {"x:\\", "x:\\", nullptr, true},
      {"C:\\pics\\a:b.jpg", "C:\\pics\\", "jpg", false},
      {"ab:c", "", nullptr, false},
      {"\\\\server\\share\\a.png", "\\\\server\\share\\", "png", false},
      // Second bytes 0x5C: 表 (0x95 0x5C), ソ (0x83 0x5C), 能 (0x94 0x5C) are characters
      // of their own, never a separator.
      {"C:\\\x95\x5C\\a.jpg", "C:\\\x95\x5C\\", "jpg", false},
      {"C:\\x\\\x95\x5C.jpg", "C:\\x\\", "jpg", false},
      {"C:\\x\\\x83\x5C", "C:\\x\\", nullptr, false},
      {"C:\\\x94\x5C\\", "C:\\\x94\x5C\\", nullptr, true},
      {"\x83\x5C\x95\x5C.bmp", "", "bmp", false},
      // A dot in a folder counts when the file name has none.
      {"C:\\pics.d\\photo", "C:\\pics.d\\", "d\\photo", false},
      // A lead byte with nothing after it is a character of its own.
      {"C:\\a\\\x95", "C:\\a\\", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = c.path;
    const platform::PathParts parts = platform::SplitPath(path);
    EXPECT_EQ(path.substr(0, parts.nameStart), c.folder);
    EXPECT_EQ(parts.lastDot == std::string::npos ? "(none)" : path.substr(parts.lastDot + 1),
              c.extension ? c.extension : "(none)");
    EXPECT_EQ(parts.endsWithBackslash, c.endsWithBackslash);
    // Every user of the walk agrees with it.
    EXPECT_EQ(FolderOf(path), c.folder);
    EXPECT_EQ(mbcs::FileNamePart(path), path.substr(std::string(c.folder).size()));
    EXPECT_EQ(mbcs::EndsWithBackslash(path), c.endsWithBackslash);
    if (c.extension) {
      EXPECT_EQ(GetExtension(path), LowerPath(c.extension));
    }
  }
}

}  // namespace
