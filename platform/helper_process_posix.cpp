#include "platform/helper_process.h"

namespace platform {

// Every plug-in of a POSIX build is loaded in process: there are no helpers to start.
struct HelperProcess::State {};

HelperProcess::HelperProcess() = default;
HelperProcess::~HelperProcess() = default;
bool HelperProcess::Start(const std::string&) { return false; }
bool HelperProcess::IsRunning() const { return false; }
bool HelperProcess::Write(const void*, std::size_t, int) { return false; }
bool HelperProcess::Read(void*, std::size_t, int) { return false; }
void HelperProcess::Stop(int) {}
std::uint64_t HelperProcess::Lend(const SharedMemory&) { return 0; }
std::string HelperProcess::ChannelName() const { return {}; }

SharedMemory::~SharedMemory() = default;
bool SharedMemory::Create(std::size_t) { return false; }
void SharedMemory::Close() {}

std::string ProgramPath() { return {}; }

}  // namespace platform
