/*
 * Passes each request to one plug-in through m_pCalls and keeps track of whether that plug-in can
 * still be asked. Load and LoadInHelper build the call object, then Take installs it and reads the
 * plug-in's type. The public calls test Has and the failure flag before they reach Ask, which
 * dereferences m_pCalls unchecked and updates the failure state after the call. Picture calls go
 * through AskWithRetry, which runs Ask once or twice.
 */
#include "plugins/spi_plugin.h"

#include <utility>

#include "platform/local_memory.h"
#include "plugins/mbcs_text.h"
#include "plugins/spi_helper.h"
#include "plugins/spi_picture.h"

const CSpiLibrary& CSpiPlugin::Library() const {
  // Stands in when there is no local library, so Module and Entries can read through the reference
  // without a null test.
  static const CSpiLibrary kNone;
  const CSpiLibrary* library = m_pCalls ? m_pCalls->Library() : nullptr;
  return library ? *library : kNone;
}

void CSpiPlugin::Unload() {
  m_pCalls.reset();
  m_strModulePath.clear();
  m_strFileName.clear();
  m_nType = 0;
  m_bFailedInHelper = false;
  m_nSlowAnswers = 0;
}

void CSpiPlugin::Take(std::unique_ptr<CSpiCalls> calls, std::string modulePath) {
  m_pCalls = std::move(calls);
  m_strFileName = mbcs::FileNamePart(modulePath);
  m_strModulePath = std::move(modulePath);
  // Comes last because QueryType already calls the plug-in through m_pCalls. A type of 0 does not
  // fail the load; the caller has to judge it.
  m_nType = QueryType();
}

int CSpiPlugin::Load(const char* path) {
  Unload();
  CSpiLibrary library;
  if (!library.Load(path)) return 0;
  // Copied before the move, since a library that was moved from reports an empty path.
  std::string modulePath = library.ModulePath();
  Take(std::make_unique<CSpiLibraryCalls>(std::move(library)), std::move(modulePath));
  return 1;
}

int CSpiPlugin::LoadInHelper(const char* path, std::shared_ptr<CSpiHelper> helper) {
  Unload();
  if (!path || !helper) return 0;
  std::uint32_t entries = 0;
  std::string modulePath;
  if (!helper->Load(path, &entries, &modulePath)) return 0;
  if (modulePath.empty()) modulePath = path;
  // Later calls name the plug-in by the path the helper's system gave.
  auto calls = std::make_unique<CSpiHelperCalls>(std::move(helper), modulePath, entries);
  Take(std::move(calls), std::move(modulePath));
  return 1;
}

template <typename Call>
int CSpiPlugin::Ask(Call call, bool fileTest) {
  const int r = call(*m_pCalls);
  if (m_pCalls->LastCallFailedInPlugin()) {
    // With a limit of 2, the first timed-out file test finds 0 + 1 and only raises the count; a
    // second in a row finds 1 + 1 and sets the flag. A failure of another kind, or a time-out
    // outside a file test, sets it at once.
    if (!fileTest || !m_pCalls->LastCallTimedOut() || m_nSlowAnswers + 1 >= kSlowAnswersToFail) {
      m_bFailedInHelper = true;
    } else {
      m_nSlowAnswers = m_nSlowAnswers + 1;
    }
  } else if (!m_pCalls->LastCallFailed()) {
    // Reached only when the call went through. A failure outside the plug-in changes neither the
    // count nor the flag.
    m_nSlowAnswers = 0;
  }
  return r;
}

template <typename Call, typename Taken, typename Discard>
int CSpiPlugin::AskWithRetry(Call call, Taken taken, Discard discard) {
  const int r = Ask([&](CSpiCalls& calls) { return call(calls, LONG_PTR{0}); });
  if (taken(r)) return r;
  // Runs even when no retry follows, so nothing the first call left reaches the caller.
  discard();
  // A helper that failed (or could not start) is not asked again in this request.
  if (m_pCalls->LastCallFailed()) return r;
  return Ask([&](CSpiCalls& calls) { return call(calls, spi::kRetryOffset); });
}

// The kind from the interface version text (info 0): "00" and two upper-case
// letters; I, A and X may carry M (0x80), C and E only N.
BYTE CSpiPlugin::QueryType() {
  char text[10] = {};
  const int n = GetPluginInfo(0, text, 9);
  // Also covers the 0 that GetPluginInfo returns when it cannot ask the plug-in.
  if (n < 4) return 0;
  if (text[0] != '0' || text[1] != '0') return 0;
  static constexpr struct {
    char kind, variant;
    BYTE type;
  } kTypes[] = {
      {'I', 'N', 0x01}, {'I', 'M', 0x81}, {'A', 'N', 0x02}, {'A', 'M', 0x82},
      {'X', 'N', 0x04}, {'X', 'M', 0x84}, {'C', 'N', 0x10}, {'E', 'N', 0x20},
  };
  // "00IN" gives 0x01 and "00AM" gives 0x82, while "00CM" matches no row and gives 0.
  for (const auto& t : kTypes) {
    if (text[2] == t.kind && text[3] == t.variant) return t.type;
  }
  return 0;
}

int CSpiPlugin::GetPluginInfo(int infoNo, char* buffer, int bufferSize) {
  if (!Has(CSpiCalls::kGetPluginInfo) || m_bFailedInHelper) return 0;
  return Ask([&](CSpiCalls& calls) { return calls.GetPluginInfo(infoNo, buffer, bufferSize); });
}

int CSpiPlugin::GetFilterPair(int k, char* description, char* pattern, int bufferSize) {
  if (GetPluginInfo(2 * k + 3, description, bufferSize) < 1) return 0;
  // Pair 0 uses infos 3 and 2, pair 1 infos 5 and 4. This result is ignored, so a pair with a
  // description but no pattern still counts.
  GetPluginInfo(2 * k + 2, pattern, bufferSize);
  return 1;
}

int CSpiPlugin::IsSupported(const char* fileName, void* fileOrHeader) {
  if (!Has(CSpiCalls::kIsSupported) || m_bFailedInHelper) return 0;
  // The final true marks a file test, so a single time-out does not yet condemn the plug-in.
  return Ask([&](CSpiCalls& calls) { return calls.IsSupported(fileName, fileOrHeader); }, true);
}

int CSpiPlugin::IsSupportedFile(const char* fileName) {
  if (!fileName || !Has(CSpiCalls::kIsSupported) || m_bFailedInHelper) return 0;
  return Ask([&](CSpiCalls& calls) { return calls.IsSupportedFile(fileName); }, true);
}

int CSpiPlugin::GetPictureInfo(const char* fileName, SpiPictureInfo* info) {
  if (!Has(CSpiCalls::kGetPictureInfo)) return spi::kNotImplemented;
  // What a failing call left in the text field is not trusted (see the header).
  const auto distrustText = [info] {
    if (info) info->hTextInfo = nullptr;
  };
  if (m_bFailedInHelper) {
    distrustText();
    return CSpiHelper::kFailed;
  }
  const int r = AskWithRetry(
      [&](CSpiCalls& calls, LONG_PTR offset) { return calls.GetPictureInfo(fileName, offset, info); },
      [](int result) { return result == spi::kOk; }, distrustText);
  // AskWithRetry discards only after the first call, so a failing retry needs its own clearing.
  if (r != spi::kOk) distrustText();
  return r;
}

int CSpiPlugin::GetPicture(const char* fileName, CSpiPicture* picture, SpiProgressCallback progress,
                           LONG_PTR userData) {
  // Precedes the checks so that the early returns also leave the picture empty.
  picture->Reset();
  if (!Has(CSpiCalls::kGetPicture)) return spi::kNotImplemented;
  if (m_bFailedInHelper) return CSpiHelper::kFailed;
  // A stop counts as final like success; otherwise a cancelled decode would start again at the
  // retry offset.
  return AskWithRetry(
      [&](CSpiCalls& calls, LONG_PTR offset) {
        return calls.GetPicture(fileName, offset, picture, progress, userData);
      },
      [](int result) { return result == spi::kOk || result == spi::kStopped; }, [picture] { picture->Reset(); });
}

int CSpiPlugin::GetPicture(const char* fileName, HLOCAL* bitmapInfo, HLOCAL* bits, SpiProgressCallback progress,
                           LONG_PTR userData) {
  CSpiPicture picture;
  int r = GetPicture(fileName, &picture, progress, userData);
  HLOCAL info = nullptr, pixels = nullptr;
  // Lack of memory replaces only a success; an error code from the plug-in call is kept.
  if (!picture.Release(&info, &pixels) && r == spi::kOk) r = spi::kNoMemory;
  // Blocks the caller has no place for are not kept.
  if (bitmapInfo) *bitmapInfo = info; else if (info) platform::LocalFree(info);
  if (bits) *bits = pixels; else if (pixels) platform::LocalFree(pixels);
  return r;
}
