/*
 * Builds a recursive pthread mutex inside the object's own storage_, which the constructor fills
 * and the destructor clears.
 */
#include "platform/critical_section.h"

#include <pthread.h>

#include <new>

namespace platform {
namespace {

// storage_ is declared as bytes, so launder is needed to reach the mutex living there.
pthread_mutex_t* Mutex(unsigned char* storage) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

}  // namespace

CriticalSection::CriticalSection() {
    static_assert(sizeof(pthread_mutex_t) <= kStorageSize);
    static_assert(alignof(pthread_mutex_t) <= kStorageAlign);
    pthread_mutex_t* mutex = new (storage_) pthread_mutex_t;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A default mutex could deadlock when its owner enters again; this one counts, so each Enter
    // needs its Leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(Mutex(storage_));
}

void CriticalSection::Enter() {
    pthread_mutex_lock(Mutex(storage_));
}

void CriticalSection::Leave() {
    pthread_mutex_unlock(Mutex(storage_));
}

}  // namespace platform
