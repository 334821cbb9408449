// A helper program that this program starts and talks to over one pipe, for work that
// must not run in this process (the 32-bit plug-ins of the 64-bit program), and the
// shared memory this program lends the helper to hand back large results in.
// Windows: CreateProcessA with one end of a duplex named pipe as the only handle the
//          helper inherits (an explicit inheritance list), its value named on the
//          helper's command line after kHelperChannelOption; the pipe's name is random,
//          its one instance the first of that name, for the current user only (a
//          security descriptor of one entry) and for no remote client; the helper in a
//          job that ends it with this program; overlapped reads and writes with a
//          deadline; TerminateProcess. Shared memory: an unnamed section of the paging
//          file, committed whole (CreateFileMappingA, SEC_COMMIT), mapped read-only
//          here, lent with DuplicateHandle.
// POSIX:   no helpers (every plug-in is loaded in process there): Start and Create fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"

namespace platform {

class SharedMemory;

// The helper's command line names its end of the pipe (a handle value, in decimal)
// after this option.
inline constexpr const char kHelperChannelOption[] = "--channel=";

class HelperProcess {
 public:
  HelperProcess();
  ~HelperProcess();  // Stop(0)
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Starts the program at `path` (no window, no console), handing it its end of the
  // pipe and nothing else; its standard handles are not the pipe. False when it cannot
  // be started. Stops a running one first.
  bool Start(const std::string& path);
  bool IsRunning() const;
  // Writes all of `data`, or reads exactly `size` bytes, within `timeoutMs`. False on a
  // time-out, when the helper has ended (its end of the pipe is closed) or when none
  // runs.
  bool Write(const void* data, std::size_t size, int timeoutMs);
  bool Read(void* data, std::size_t size, int timeoutMs);
  // Closes the pipe, gives the helper `graceMs` to end by itself, then ends it.
  void Stop(int graceMs);
  // Gives the running helper a handle of its own to `block`, with which it can map the
  // block for writing: the handle's value in the helper, or 0 when it cannot be given.
  std::uint64_t Lend(const SharedMemory& block);
  // The pipe's name while a helper runs (nobody else can open it or make another pipe
  // of that name); empty otherwise.
  std::string ChannelName() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// A block of memory this program makes and lends to a helper, which writes a result
// into it. Its size is the one this program chose; it is committed whole and backed by
// the paging file (no file, no pages left to commit later), so that reading any byte
// of it cannot fault whatever the helper does.
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // A new block of `size` bytes (at least 1), zeroed and mapped read-only here. False
  // when there is no memory for it.
  bool Create(std::size_t size);
  const BYTE* data() const { return m_data; }
  std::size_t size() const { return m_size; }

 private:
  friend class HelperProcess;
  void Close();

  HANDLE m_mapping = nullptr;
  const BYTE* m_data = nullptr;
  std::size_t m_size = 0;
};

// The full path of the running program's file; empty when the system does not tell.
std::string ProgramPath();

}  // namespace platform
