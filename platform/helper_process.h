// A helper program that this program starts and talks to over one pipe, for work that
// must not run in this process (the 32-bit plug-ins of the 64-bit program), and the
// named shared memory in which the helper hands back large results.
// Windows: CreateProcessA with one end of a duplex named pipe as the only handle the
//          helper inherits (an explicit inheritance list), its value named on the
//          helper's command line after kHelperChannelOption; in a job that ends it with
//          this program; overlapped reads and writes with a deadline; TerminateProcess;
//          OpenFileMappingA / MapViewOfFile.
// POSIX:   no helpers (every plug-in is loaded in process there): Start and Open fail.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/types.h"

namespace platform {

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

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Another process's named block of shared memory, mapped read-only.
class SharedMemoryView {
 public:
  SharedMemoryView() = default;
  ~SharedMemoryView();
  SharedMemoryView(const SharedMemoryView&) = delete;
  SharedMemoryView& operator=(const SharedMemoryView&) = delete;

  // Maps the first `size` bytes of the block `name`. False when there is no such block
  // or it is smaller.
  bool Open(const std::string& name, std::size_t size);
  void Close();
  const BYTE* data() const { return m_data; }

 private:
  HANDLE m_mapping = nullptr;
  const BYTE* m_data = nullptr;
};

// The full path of the running program's file; empty when the system does not tell.
std::string ProgramPath();

}  // namespace platform
