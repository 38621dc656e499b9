#pragma once
// A re-entrant lock with the semantics of a Win32 critical section: the owning thread may
// enter it again.
#include <pthread.h>

namespace platform {

class CriticalSection {
  public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave();

  private:
    pthread_mutex_t mutex_;
};

}  // namespace platform
