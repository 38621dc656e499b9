/*
 * Counts wake-ups in a semaphore: Raise adds one and Wait takes one, so a Raise that comes before
 * its Wait is not lost.
 */
#include "platform/signal_wake.h"

#include <windows.h>

#include <climits>
#include <new>

namespace platform {
namespace {

HANDLE& Semaphore(unsigned char* storage) {
    return *std::launder(reinterpret_cast<HANDLE*>(storage));
}

}  // namespace

SignalWake::SignalWake() {
    static_assert(sizeof(HANDLE) <= kStorageSize);
    static_assert(alignof(HANDLE) <= kStorageAlign);
    ready_ = (*new (storage_) HANDLE(::CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr))) != nullptr;
}

SignalWake::~SignalWake() {
    if (ready_) ::CloseHandle(Semaphore(storage_));
}

void SignalWake::Raise() {
    if (ready_) ::ReleaseSemaphore(Semaphore(storage_), 1, nullptr);
}

void SignalWake::Wait() {
    // Without a semaphore this returns after about 20 ms, raised or not, so a return does not
    // prove a Raise.
    if (!ready_) {
        ::Sleep(20);
        return;
    }
    ::WaitForSingleObject(Semaphore(storage_), INFINITE);
}

}  // namespace platform
