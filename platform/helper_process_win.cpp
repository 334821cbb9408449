#include "platform/helper_process.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/random.h"

namespace platform {

namespace {

// Handles closed when they go out of scope.
struct ScopedHandle {
  HANDLE h = nullptr;
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  void Reset(HANDLE handle = nullptr) {
    if (h) ::CloseHandle(h);
    h = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
};

// A pipe name nobody can guess (not made of this process's id and a count): 128 random
// bits. Empty when the system gives no random bytes.
std::string RandomPipeName() {
  unsigned char bytes[16];
  if (!RandomBytes(bytes, sizeof bytes)) return {};
  std::string name = "\\\\.\\pipe\\milaro-helper-";
  char hex[3];
  for (const unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  return name;
}

// A security descriptor whose one entry lets the current user (the user of this
// process's token) open the object; nobody else may, whatever the default would be
// (a pipe's lets everyone read).
class CurrentUserOnly {
 public:
  bool Make() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    ScopedHandle scopedToken(token);
    DWORD bytes = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    if (bytes == 0) return false;
    m_user.assign(bytes, 0);
    if (!::GetTokenInformation(token, TokenUser, m_user.data(), bytes, &bytes)) return false;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
    m_acl.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid), 0);
    auto* acl = reinterpret_cast<ACL*>(m_acl.data());
    return ::InitializeAcl(acl, static_cast<DWORD>(m_acl.size()), ACL_REVISION) &&
           ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
           ::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           ::SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
           ::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
  SECURITY_ATTRIBUTES* Attributes() {
    m_attributes = {sizeof m_attributes, &m_descriptor, FALSE};
    return &m_attributes;
  }

 private:
  std::vector<BYTE> m_user;  // TOKEN_USER, holding the SID
  std::vector<BYTE> m_acl;
  SECURITY_DESCRIPTOR m_descriptor{};
  SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace

struct HelperProcess::State {
  std::string name;      // the pipe's
  ScopedHandle pipe;     // this program's end, overlapped
  ScopedHandle event;    // of the overlapped operations
  ScopedHandle process;
  ScopedHandle job;      // ends the helper when this program ends

  // One overlapped read or write of up to `size` bytes, waited for until `deadline`
  // (a GetTickCount64 value). The number of bytes moved, or 0 on a failure.
  DWORD Transfer(bool write, void* data, DWORD size, ULONGLONG deadline) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.h;
    DWORD moved = 0;
    const BOOL done = write ? ::WriteFile(pipe.h, data, size, &moved, &overlapped)
                            : ::ReadFile(pipe.h, data, size, &moved, &overlapped);
    if (!done) {
      if (::GetLastError() != ERROR_IO_PENDING) return 0;
      const ULONGLONG now = ::GetTickCount64();
      const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      if (::WaitForSingleObject(event.h, wait) != WAIT_OBJECT_0) {
        ::CancelIo(pipe.h);
        ::GetOverlappedResult(pipe.h, &overlapped, &moved, TRUE);
        return 0;
      }
      if (!::GetOverlappedResult(pipe.h, &overlapped, &moved, FALSE)) return 0;
    }
    return moved;
  }

  bool TransferAll(bool write, BYTE* data, std::size_t size, int timeoutMs) {
    if (!pipe.h) return false;
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    while (size > 0) {
      const DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
      const DWORD moved = Transfer(write, data, chunk, deadline);
      if (moved == 0) return false;
      data += moved;
      size -= moved;
    }
    return true;
  }
};

HelperProcess::HelperProcess() = default;

HelperProcess::~HelperProcess() { Stop(0); }

bool HelperProcess::Start(const std::string& path) {
  Stop(0);
  auto state = std::make_unique<State>();
  // A pipe of this program only: a name nobody can guess, for the current user only,
  // the first and only instance of that name (none made before by someone else), no
  // remote ends.
  const std::string name = RandomPipeName();
  CurrentUserOnly security;
  if (name.empty() || !security.Make()) return false;
  state->name = name;
  state->pipe.Reset(::CreateNamedPipeA(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16, 1 << 16, 0,
      security.Attributes()));
  state->event.Reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!state->pipe.h || !state->event.h) return false;
  // The helper's end: the one handle it inherits, named on its command line. Its
  // standard handles are not the pipe, so that nothing a plug-in prints can be taken
  // for a message.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  ScopedHandle helperEnd(
      ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!helperEnd.h) return false;
  // Only that handle is inherited, whatever else of this process is inheritable (a
  // picture file another thread holds open must not stay open in the helper).
  SIZE_T listBytes = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
  std::vector<BYTE> listMemory(listBytes ? listBytes : 64);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &listBytes)) return false;
  struct AttributeListDeleter {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListDeleter() { ::DeleteProcThreadAttributeList(list); }
  } attributeList{attributes};
  HANDLE inherited[1] = {helperEnd.h};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr))
    return false;

  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // none: the helper points them at NUL
  startup.lpAttributeList = attributes;
  std::string commandLine = "\"" + path + "\" " + std::string(kHelperChannelOption) +
                            std::to_string(static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(helperEnd.h)));
  PROCESS_INFORMATION info{};
  if (!::CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info))
    return false;
  ScopedHandle thread(info.hThread);
  state->process.Reset(info.hProcess);
  // In a job that is closed with this program, so that a helper stuck in a plug-in
  // does not outlive it. Where jobs are not to be had the pipe alone ends the helper.
  state->job.Reset(::CreateJobObjectA(nullptr, nullptr));
  if (state->job.h) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(state->job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !::AssignProcessToJobObject(state->job.h, info.hProcess))
      state->job.Reset();
  }
  ::ResumeThread(thread.h);
  // Only the helper holds its end from now on: when it ends, the pipe breaks.
  helperEnd.Reset();
  m_state = std::move(state);
  return true;
}

bool HelperProcess::IsRunning() const {
  return m_state && m_state->process.h && ::WaitForSingleObject(m_state->process.h, 0) == WAIT_TIMEOUT;
}

bool HelperProcess::Write(const void* data, std::size_t size, int timeoutMs) {
  return m_state && m_state->TransferAll(true, static_cast<BYTE*>(const_cast<void*>(data)), size, timeoutMs);
}

bool HelperProcess::Read(void* data, std::size_t size, int timeoutMs) {
  return m_state && m_state->TransferAll(false, static_cast<BYTE*>(data), size, timeoutMs);
}

void HelperProcess::Stop(int graceMs) {
  if (!m_state) return;
  m_state->pipe.Reset();
  if (m_state->process.h &&
      ::WaitForSingleObject(m_state->process.h, static_cast<DWORD>(graceMs < 0 ? 0 : graceMs)) != WAIT_OBJECT_0) {
    ::TerminateProcess(m_state->process.h, 1);
    ::WaitForSingleObject(m_state->process.h, 5000);
  }
  m_state.reset();
}

std::uint64_t HelperProcess::Lend(const SharedMemory& block) {
  if (!m_state || !m_state->process.h || !block.m_mapping) return 0;
  HANDLE lent = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), block.m_mapping, m_state->process.h, &lent,
                         FILE_MAP_READ | FILE_MAP_WRITE, FALSE, 0))
    return 0;
  return static_cast<std::uint64_t>(reinterpret_cast<UINT_PTR>(lent));
}

std::string HelperProcess::ChannelName() const { return IsRunning() ? m_state->name : std::string(); }

SharedMemory::~SharedMemory() { Close(); }

bool SharedMemory::Create(std::size_t size) {
  Close();
  if (size == 0) return false;
  const unsigned long long bytes = size;
  // SEC_COMMIT: every page is committed now (charged against the paging file), none is
  // left reserved for a first read to fault on.
  m_mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT,
                                   static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), nullptr);
  if (!m_mapping) return false;
  m_data = static_cast<const BYTE*>(::MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, size));
  if (!m_data) {
    Close();
    return false;
  }
  m_size = size;
  return true;
}

void SharedMemory::Close() {
  if (m_data) ::UnmapViewOfFile(m_data);
  if (m_mapping) ::CloseHandle(m_mapping);
  m_data = nullptr;
  m_mapping = nullptr;
  m_size = 0;
}

std::string ProgramPath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace platform
