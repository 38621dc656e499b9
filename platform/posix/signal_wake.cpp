#include "platform/signal_wake.h"

#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <new>

namespace platform {
namespace {

sem_t* Semaphore(unsigned char* storage) {
    return std::launder(reinterpret_cast<sem_t*>(storage));
}

}  // namespace

SignalWake::SignalWake() {
    static_assert(sizeof(sem_t) <= kStorageSize);
    static_assert(alignof(sem_t) <= kStorageAlign);
    ready_ = ::sem_init(new (storage_) sem_t, 0, 0) == 0;
}

SignalWake::~SignalWake() {
    if (ready_) ::sem_destroy(Semaphore(storage_));
}

void SignalWake::Raise() {
    // sem_post is one of the few calls a signal handler may make; errno is kept for the code
    // the signal interrupted.
    if (!ready_) return;
    const int saved = errno;
    ::sem_post(Semaphore(storage_));
    errno = saved;
}

void SignalWake::Wait() {
    if (!ready_) {
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        return;
    }
    // A signal that arrives during the wait interrupts it; its handler's Raise is then counted.
    while (::sem_wait(Semaphore(storage_)) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
