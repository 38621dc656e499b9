#pragma once
// A wake-up that a signal handler may raise: a thread waits for it without polling, and Ctrl-C
// (or any other event) wakes that thread at once. Raise is async-signal-safe on POSIX (a POSIX
// semaphore's post); on Windows a console control handler runs on a thread of its own and may
// call it like any other thread. Raises are counted: each one lets one Wait return, and one
// given before the Wait is not lost. Should the system refuse the semaphore, Wait returns after
// a short sleep instead, and the waiter falls back to looking again now and then.
#include <cstddef>

namespace platform {

class SignalWake {
  public:
    SignalWake();
    ~SignalWake();
    SignalWake(const SignalWake&) = delete;
    SignalWake& operator=(const SignalWake&) = delete;

    void Raise();
    void Wait();

  private:
    // Room for the system's own object (a sem_t or a semaphore's HANDLE), so that this header
    // needs no system header; each implementation checks that it fits.
    static constexpr size_t kStorageSize = 64;
    static constexpr size_t kStorageAlign = 16;
    alignas(kStorageAlign) unsigned char storage_[kStorageSize];
    bool ready_ = false;
};

}  // namespace platform
