// CSpiHelper: the 32-bit plug-in helper as the 64-bit program sees it.
//
// The helper (a separate 32-bit program beside this one) is started on the first call
// and serves one call at a time; every call names its plug-in by path. A plug-in that
// crashes or hangs takes down only the helper: a call that finds the helper gone, is not
// answered whole within m_nTimeoutMs (one deadline for all the requests of the call,
// from its first request to a running helper), or gets an answer that does not parse
// ends the helper and fails as a failing plug-in's call fails (kFailed); the next call
// starts a new helper. A call never goes on with a helper other than the one that
// answered its first request. IsSupported, which a folder listing asks of every file, has a much shorter
// time-out than the other calls (a plug-in is loaded into a new helper before it is
// asked, so that the load does not count against it). The answers are the plug-ins'
// answers and are checked as such by the caller; here they are only bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/helper_process.h"
#include "platform/types.h"
#include "plugins/spi_interface.h"

class CSpiPicture;

class CSpiHelper {
 public:
  // What a call answers when the helper failed: the interface's "internal error".
  static constexpr int kFailed = spi::kInternalError;
  static constexpr int kDefaultTimeoutMs = 30000;
  static constexpr int kIsSupportedTimeoutMs = 5000;
  // The helper's start, until it reports ready (a 32-bit process may start slowly).
  static constexpr int kStartTimeoutMs = 60000;
  // The largest block kept for the next picture once its picture is released; a larger
  // one is given back (here and in the helper) with its picture.
  static constexpr std::size_t kKeepBlockBytes = std::size_t{256} << 20;

  // The helper program's file name, looked for beside the running program.
  static const char* const kProgramName;

  explicit CSpiHelper(std::string program);
  ~CSpiHelper();
  CSpiHelper(const CSpiHelper&) = delete;
  CSpiHelper& operator=(const CSpiHelper&) = delete;

  // 1 when the helper loaded the plug-in and it has GetPluginInfo; *entries gets the
  // spi_helper::kHas... bits of its other functions, *modulePath the path the helper's
  // system gives for it. 0 otherwise.
  int Load(const std::string& plugin, std::uint32_t* entries, std::string* modulePath);
  // The plug-in's GetPluginInfo into buffer (bufferSize bytes, what the caller left
  // there sent along); 0 when the helper failed.
  int GetPluginInfo(const std::string& plugin, int infoNo, char* buffer, int bufferSize);
  // IsSupported with the file's first spi::kHeaderBytes, or with the file opened by
  // the helper when header is null. 0 when the helper failed.
  int IsSupported(const std::string& plugin, const char* fileName, const BYTE* header);
  // GetPictureInfo; on 0 info->hTextInfo is a new block of this process (or null).
  int GetPictureInfo(const std::string& plugin, const char* fileName, LONG_PTR offset, SpiPictureInfo* info);
  // GetPicture without copies: on 0, *picture reads the picture in place, in a block of
  // shared memory this program made and lent the helper (kept while the picture lives).
  // On anything else it is empty.
  int GetPicture(const std::string& plugin, const char* fileName, LONG_PTR offset, CSpiPicture* picture);

  // True when the last call failed because of the helper (not the plug-in's answer).
  bool LastCallFailed() const { return m_bLastCallFailed; }
  // True when it failed while the helper ran the plug-in's call (a crash, a hang, an
  // answer that does not parse), not because no helper could be started.
  bool LastCallFailedInPlugin() const { return m_bLastCallFailed && !m_bLastStartFailed; }
  // True when it failed because its deadline passed.
  bool LastCallTimedOut() const { return m_bLastCallFailed && m_bLastTimedOut; }
  // The size of the block kept for the next picture; 0 when none is kept.
  std::size_t KeptBlockBytes() const { return m_pBlock ? m_pBlock->size() : 0; }
  // How many helpers were started so far.
  int Starts() const { return m_nStarts; }

  int m_nTimeoutMs = kDefaultTimeoutMs;
  int m_nIsSupportedTimeoutMs = kIsSupportedTimeoutMs;
  std::size_t m_nKeepBlockBytes = kKeepBlockBytes;

 private:
  // Sends a request of the call under way and reads its answer, before the call's
  // deadline. The first request of a call starts a helper when none runs (unless the
  // call may not) and sets the deadline; a later one fails when the helper that answered
  // the first is gone. False (the helper ended) on any failure.
  bool Call(const std::vector<BYTE>& request, std::vector<BYTE>* answer);
  // Every call starts with no failure noted, even one that ends before asking, and
  // with timeoutMs for all its requests. mayStart: its first request may start a helper.
  void BeginCall(int timeoutMs, bool mayStart = true);
  // The time left until the call's deadline, in milliseconds (0 once it has passed).
  int TimeLeftMs() const;
  bool EnsureStarted();
  // Has the running helper load the plug-in, when it has not yet. False on a failure.
  bool EnsureLoaded(const std::string& plugin);
  void Fail();

  std::string m_strProgram;
  platform::HelperProcess m_process;
  bool m_bLastCallFailed = false;
  bool m_bLastStartFailed = false;
  bool m_bLastTimedOut = false;
  int m_nStarts = 0;
  // The call under way: its time-out, whether it may start a helper, its deadline
  // (from its first request) and the helper (by start count) that answered that.
  int m_nCallTimeoutMs = kDefaultTimeoutMs;
  bool m_bCallMayStart = true;
  bool m_bCallDeadlineSet = false;
  std::int64_t m_nCallDeadlineMs = 0;  // on the monotonic clock
  int m_nCallHelper = 0;
  // The plug-ins the running helper has loaded.
  std::set<std::string> m_loaded;
  // The block of the last picture, kept when it is at most m_nKeepBlockBytes: the next
  // picture that fits it and fills at least half of it goes into the same block, whose
  // pages are then already there on both sides; a smaller one gets a block of its own
  // size. m_nLent is its handle in the running helper, 0 before it is lent.
  std::shared_ptr<platform::SharedMemory> m_pBlock;
  std::uint32_t m_nLent = 0;
};
