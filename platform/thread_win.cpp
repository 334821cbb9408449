#include "platform/thread.h"

#include <process.h>
#include <windows.h>

namespace platform {

namespace {

struct ThreadStart {
  ThreadProc proc;
  void* param;
};

unsigned __stdcall Trampoline(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  return start.proc(start.param);
}

}  // namespace

BOOL BeginThread(ThreadProc proc, void* param) {
  ThreadStart* start = new ThreadStart{proc, param};
  const uintptr_t handle = ::_beginthreadex(nullptr, 0, Trampoline, start, 0, nullptr);
  if (handle == 0) {
    delete start;
    return FALSE;
  }
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
  return TRUE;
}

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

}  // namespace platform
