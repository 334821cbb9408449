/*
 * Places built test plug-ins where a test wants them, reaches a loaded one through two functions
 * it exports beside its normal ones, and builds small Netpbm pictures in memory. The install
 * functions find a variant in the build folder and copy it, so a test can load a copy under
 * another name or folder. The log functions look up their export by name on each call, so the
 * plug-in's module must be loaded first. The picture makers share one helper and differ in the
 * magic digit they pass.
 */
#include "tests/plugins/testspi_files.h"

#include "platform/library.h"

namespace testspi {

std::string Suffix() { return MILARO_TESTSPI_SUFFIX; }

std::filesystem::path Built(const std::string& variant) {
#ifdef _WIN32
  // The build folder is a Unix path, reached under Wine through drive Z:.
  return std::filesystem::path("Z:" MILARO_TESTSPI_DIR) / (variant + Suffix());
#else
  return std::filesystem::path(MILARO_TESTSPI_DIR) / (variant + Suffix());
#endif
}

std::string Install(const std::filesystem::path& dir, const std::string& variant,
                    const std::string& name) {
  // A given name is used whole, with no suffix added; an empty one gives the variant plus
  // Suffix().
  const auto target = dir / (name.empty() ? variant + Suffix() : name);
  // copy_file does not create folders, so a name such as "sub/x.spi" needs this first.
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(Built(variant), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target.string();
}

#ifdef MILARO_TESTSPI32_DIR
std::filesystem::path Built32(const std::string& variant) {
  return std::filesystem::path("Z:" MILARO_TESTSPI32_DIR) / (variant + ".spi");
}

std::string Install32(const std::filesystem::path& dir, const std::string& variant, const std::string& name) {
  // The extension is fixed here because Suffix() describes the running build, not the 32-bit one.
  const auto target = dir / (name.empty() ? variant + ".spi" : name);
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(Built32(variant), target, std::filesystem::copy_options::overwrite_existing);
  return target.string();
}
#endif

std::string CallLog(CSpiPlugin& plugin) {
  using LogFn = int(WINAPI*)(char*, int);
  auto fn = reinterpret_cast<LogFn>(platform::LibrarySymbol(plugin.Module(), "TestSpiLog"));
  if (!fn) return "(no log)";
  // Zeroed, so the text is still terminated if the plug-in writes nothing.
  char text[4096] = {};
  fn(text, sizeof text);
  return text;
}

void ResetLog(CSpiPlugin& plugin) {
  using ResetFn = void(WINAPI*)();
  auto fn = reinterpret_cast<ResetFn>(platform::LibrarySymbol(plugin.Module(), "TestSpiResetLog"));
  if (fn) fn();
}

namespace {

// The comment line in the header makes the reader skip it before finding the size. Samples are
// appended as given; their count is not checked against width x height.
testing_support::Bytes Pnm(char kind, int width, int height, const testing_support::Bytes& samples) {
  const std::string head = std::string("P") + kind + "\n# made by a test\n" + std::to_string(width) +
                           " " + std::to_string(height) + "\n255\n";
  testing_support::Bytes out(head.begin(), head.end());
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

}  // namespace

testing_support::Bytes Pgm(int width, int height, const testing_support::Bytes& samples) {
  return Pnm('5', width, height, samples);
}

testing_support::Bytes Ppm(int width, int height, const testing_support::Bytes& samples) {
  return Pnm('6', width, height, samples);
}

}  // namespace testspi
