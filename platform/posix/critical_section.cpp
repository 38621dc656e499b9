#include "platform/critical_section.h"

namespace platform {

CriticalSection::CriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(&mutex_);
}

void CriticalSection::Enter() {
    pthread_mutex_lock(&mutex_);
}

void CriticalSection::Leave() {
    pthread_mutex_unlock(&mutex_);
}

}  // namespace platform
