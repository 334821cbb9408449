#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace platform {

namespace {

struct ThreadStart {
  ThreadProc proc;
  void* param;
};

void* Trampoline(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  start.proc(start.param);
  return nullptr;
}

}  // namespace

BOOL BeginThread(ThreadProc proc, void* param) {
  ThreadStart* start = new ThreadStart{proc, param};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete start;
    return FALSE;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, Trampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return FALSE;
  }
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
