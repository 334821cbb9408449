// Short-lived worker threads and sleeping.
// Windows: _beginthreadex with the handle closed at once (the thread ends by itself),
//          and Sleep.
// POSIX:   a detached pthread, and nanosleep.
#pragma once

#include "platform/types.h"

namespace platform {

typedef UINT (*ThreadProc)(void* param);

// Runs proc(param) on a new detached thread of default stack size and priority.
// FALSE when the thread cannot be made (proc is then never called).
BOOL BeginThread(ThreadProc proc, void* param);

// Suspends the calling thread for at least `milliseconds`.
void Sleep(DWORD milliseconds);

}  // namespace platform
