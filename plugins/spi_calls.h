// The raw calls of one Susie plug-in, in two ways: over a library loaded in this process
// (CSpiLibraryCalls, which owns it) and over the plug-in helper that loaded it
// (CSpiHelperCalls).
//
// Each call reaches the plug-in's entry point once, with the arguments given, and hands
// back its answer; whether the entry point exists is asked apart (Has). A picture comes
// back in a CSpiPicture, whatever the way. What the host does around these calls (the
// retry at offset 128, the fixed answers of a missing entry point, the distrust of a
// failed call's text handle, the memory of a plug-in that broke its helper) is
// CSpiPlugin's, written once for both ways. The helper itself calls its plug-ins through
// CSpiLibraryCalls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"
#include "plugins/spi_interface.h"
#include "plugins/spi_library.h"

class CSpiHelper;
class CSpiPicture;

class CSpiCalls {
 public:
  enum Entry { kGetPluginInfo, kIsSupported, kGetPictureInfo, kGetPicture };

  virtual ~CSpiCalls() = default;

  virtual bool Has(Entry entry) const = 0;
  // The library of this process behind the calls; null for the helper's way.
  virtual const CSpiLibrary* Library() const = 0;

  virtual int GetPluginInfo(int infoNo, char* buffer, int bufferSize) = 0;
  // IsSupported with an open file's handle or the address of a kHeaderBytes header.
  virtual int IsSupported(const char* fileName, void* fileOrHeader) = 0;
  // IsSupported with the file opened for reading with no sharing (0 when it cannot be
  // opened, without a call).
  virtual int IsSupportedFile(const char* fileName) = 0;
  virtual int GetPictureInfo(const char* fileName, LONG_PTR offset, SpiPictureInfo* info) = 0;
  // GetPicture into *picture, which holds whatever the plug-in handed back, whatever the
  // result; the helper's way reads it in place, without a copy.
  virtual int GetPicture(const char* fileName, LONG_PTR offset, CSpiPicture* picture,
                         SpiProgressCallback progress, LONG_PTR userData) = 0;

  // True when the last call got no answer of the plug-in's (the helper could not be
  // started, or it crashed, hung or answered what does not parse).
  virtual bool LastCallFailed() const = 0;
  // True when it got none while the plug-in ran (not for a helper that never started).
  virtual bool LastCallFailedInPlugin() const = 0;
  // True when it got none because the plug-in did not answer in time.
  virtual bool LastCallTimedOut() const = 0;
};

// Over the entry points of a library of this process, which it owns.
class CSpiLibraryCalls final : public CSpiCalls {
 public:
  explicit CSpiLibraryCalls(CSpiLibrary library) : m_library(std::move(library)) {}

  bool Has(Entry entry) const override;
  const CSpiLibrary* Library() const override { return &m_library; }
  int GetPluginInfo(int infoNo, char* buffer, int bufferSize) override;
  int IsSupported(const char* fileName, void* fileOrHeader) override;
  int IsSupportedFile(const char* fileName) override;
  int GetPictureInfo(const char* fileName, LONG_PTR offset, SpiPictureInfo* info) override;
  int GetPicture(const char* fileName, LONG_PTR offset, CSpiPicture* picture, SpiProgressCallback progress,
                 LONG_PTR userData) override;
  bool LastCallFailed() const override { return false; }
  bool LastCallFailedInPlugin() const override { return false; }
  bool LastCallTimedOut() const override { return false; }

 private:
  CSpiLibrary m_library;
};

// Over a plug-in the helper has loaded, named by its path there. The helper gives its
// plug-ins a progress callback of its own that always says "go on", so the callback
// and user data given here go nowhere.
class CSpiHelperCalls final : public CSpiCalls {
 public:
  // entries: the spi_helper::kHas... bits the helper reported for the plug-in.
  CSpiHelperCalls(std::shared_ptr<CSpiHelper> helper, std::string modulePath, std::uint32_t entries);

  bool Has(Entry entry) const override;
  const CSpiLibrary* Library() const override { return nullptr; }
  int GetPluginInfo(int infoNo, char* buffer, int bufferSize) override;
  int IsSupported(const char* fileName, void* fileOrHeader) override;
  int IsSupportedFile(const char* fileName) override;
  int GetPictureInfo(const char* fileName, LONG_PTR offset, SpiPictureInfo* info) override;
  int GetPicture(const char* fileName, LONG_PTR offset, CSpiPicture* picture, SpiProgressCallback progress,
                 LONG_PTR userData) override;
  bool LastCallFailed() const override;
  bool LastCallFailedInPlugin() const override;
  bool LastCallTimedOut() const override;

 private:
  std::shared_ptr<CSpiHelper> m_pHelper;
  std::string m_strModulePath;
  std::uint32_t m_nEntries;
};
