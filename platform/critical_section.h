#pragma once
// A re-entrant lock with the semantics of a Win32 critical section: the owning thread may
// enter it again.
#include <cstddef>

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
    // Room for the system's own lock object (a pthread mutex or a CRITICAL_SECTION), so that
    // this header needs no system header; each implementation checks that it fits.
    static constexpr size_t kStorageSize = 64;
    static constexpr size_t kStorageAlign = 16;
    alignas(kStorageAlign) unsigned char storage_[kStorageSize];
};

}  // namespace platform
