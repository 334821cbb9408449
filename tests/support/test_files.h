// Helpers for tests that work with real files: a scratch folder per test, writing
// fixtures, and the third-party conformance suites beside the checkout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh, empty folder for one test, removed again by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to name (relative to the folder) and returns the full path.
  std::string Write(const std::string& name, const Bytes& bytes) const;

 private:
  std::filesystem::path path_;
};

Bytes ReadAll(const std::filesystem::path& path);

// Sets a file's or folder's last-write time an hour back, as of files written long ago;
// false when the system refused.
bool AgeFile(const std::filesystem::path& path);

// Folder of a conformance suite (e.g. "pngsuite"), or empty when it is absent.
std::filesystem::path SharedTestData(const std::string& suite);

// Little-endian writers for building fixtures.
void Put16(Bytes& out, std::uint32_t v);
void Put32(Bytes& out, std::uint32_t v);

}  // namespace testing_support
