// CProfile: the program's per-user settings, by section and name. The application
// object keeps them (CWinApp, in the registry); whatever needs a setting is handed
// the profile rather than reaching for the application.
#pragma once

#include <windows.h>

#include <string>

class CProfile {
 public:
  // The value, or the default when it is absent or of another type.
  virtual std::string GetProfileString(const char* lpszSection, const char* lpszEntry,
                                       const char* lpszDefault = "") = 0;
  virtual UINT GetProfileInt(const char* lpszSection, const char* lpszEntry, int nDefault) = 0;
  // FALSE when the value could not be written.
  virtual BOOL WriteProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszValue) = 0;
  virtual BOOL WriteProfileInt(const char* lpszSection, const char* lpszEntry, int nValue) = 0;

 protected:
  ~CProfile() = default;
};
