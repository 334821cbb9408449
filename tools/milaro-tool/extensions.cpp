// milaro-tool extensions [--spi-dir DIR]
// Prints, one a line in lower case without the dot, the extensions the viewer opens:
// first those it reads itself, then those of the filter patterns ("*.tif;*.tiff")
// that the plug-ins of DIR report, each extension once. Patterns that name no single
// extension ("*.*", "*", "pic*.dat") are left out. The installer registers this list.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/picture_file.h"
#include "tools/milaro-tool/commands.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: milaro-tool extensions [--spi-dir DIR]\n");
  return 2;
}

// The extension of one pattern "*.ext", lower-cased; empty when the pattern is not of
// that form or the extension holds anything but letters, digits, '-' and '_'.
std::string PatternExtension(const std::string& pattern) {
  if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return {};
  std::string ext;
  for (std::size_t i = 2; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return {};
    ext += c;
  }
  return ext;
}

void Add(std::vector<std::string>& list, const std::string& ext) {
  if (ext.empty()) return;
  for (const std::string& known : list) {
    if (known == ext) return;
  }
  list.push_back(ext);
}

}  // namespace

int RunExtensions(int argc, char** argv) {
  std::string spiDir;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--spi-dir") == 0 && i + 1 < argc) {
      spiDir = argv[++i];
    } else {
      return Usage();
    }
  }
  std::vector<std::string> list;
  for (const BuiltInExtension& known : kBuiltInExtensions) Add(list, known.extension);

  CSpiPluginList plugins;
  if (!spiDir.empty()) plugins.LoadDirectory(spiDir.c_str());
  constexpr int kTextBytes = 1024;
  for (int n = 0; n < plugins.GetSize(); ++n) {
    for (int k = 0;; ++k) {
      // Cleared before each call and always ended inside the buffer, whatever the
      // plug-in leaves there.
      char description[kTextBytes + 1] = {};
      char pattern[kTextBytes + 1] = {};
      if (!plugins[n].GetFilterPair(k, description, pattern, kTextBytes)) break;
      const std::string patterns = pattern;
      std::size_t start = 0;
      while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        Add(list, PatternExtension(patterns.substr(start, end - start)));
        start = end + 1;
      }
    }
  }
  for (const std::string& ext : list) std::printf("%s\n", ext.c_str());
  return 0;
}
