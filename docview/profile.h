// The program's own values in the profile: the plug-in directory, read by the document
// at start-up and written by the settings dialog, and the view settings (DWORDs,
// absent or 0: off), read at start-up and written when their menu item is chosen.
#pragma once

inline constexpr char kSettingsSection[] = "Settings";
inline constexpr char kSpiDirEntry[] = "SPIDir";
inline constexpr char kFitLargeEntry[] = "FitLarge";
inline constexpr char kAutoRotateEntry[] = "AutoRotate";
inline constexpr char kKeepZoomEntry[] = "KeepZoom";
