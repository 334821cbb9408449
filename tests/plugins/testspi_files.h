// The test plug-ins (testspi/testspi.cpp) and picture fixtures for the plug-in tests.
#pragma once

#include <filesystem>
#include <string>

#include "plugins/spi_plugin.h"
#include "tests/support/test_files.h"

namespace testspi {

// Extension of plug-in files on this build (".spi", or ".sph" on 64-bit Windows).
std::string Suffix();
// The built library of a variant ("pgm", "ver_im", ...).
std::filesystem::path Built(const std::string& variant);
// Copies a variant into dir under `name` (default: the variant's name with the
// suffix) and returns the copy's full path.
std::string Install(const std::filesystem::path& dir, const std::string& variant,
                    const std::string& name = "");
#ifdef MILARO_TESTSPI32_DIR
// The 32-bit build's variant (a `.spi` for the 64-bit program's helper), and its copy
// into dir as `name` (default: the variant's name with ".spi").
std::filesystem::path Built32(const std::string& variant);
std::string Install32(const std::filesystem::path& dir, const std::string& variant,
                      const std::string& name = "");
#endif
// The call record of a loaded test plug-in ("S:h P:0 N:0 ..."), and clearing it.
std::string CallLog(CSpiPlugin& plugin);
void ResetLog(CSpiPlugin& plugin);

// Binary PGM (P5) / PPM (P6) files with 8-bit samples, rows top first.
testing_support::Bytes Pgm(int width, int height, const testing_support::Bytes& samples);
testing_support::Bytes Ppm(int width, int height, const testing_support::Bytes& samples);

}  // namespace testspi
