// The program's own value in the profile: the plug-in directory, read by the document
// at start-up and written by the settings dialog.
#pragma once

inline constexpr char kSettingsSection[] = "Settings";
inline constexpr char kSpiDirEntry[] = "SPIDir";
