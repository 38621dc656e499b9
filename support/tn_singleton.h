#pragma once
// Process-wide, lazily built instance of T. Creation is serialised without a lock: the first
// caller claims the slot with a marker value, builds the object and publishes it; callers that
// meet the marker yield and look again.
#include <atomic>
#include <cstdint>

#include "platform/system.h"

template <typename T>
class CTNSingleton {
  public:
    static T* Instance(bool release = false) {
        if (release) {
            T* held = slot().exchange(nullptr, std::memory_order_acq_rel);
            if (held != nullptr && held != Marker()) delete held;
            return nullptr;
        }
        for (;;) {
            T* current = slot().load(std::memory_order_acquire);
            if (current != nullptr && current != Marker()) return current;
            if (current == nullptr) {
                T* expected = nullptr;
                if (slot().compare_exchange_strong(expected, Marker(), std::memory_order_acq_rel)) {
                    T* built = nullptr;
                    try {
                        built = new T();
                    } catch (...) {
                        // Give the slot back, or every later caller would wait on the marker.
                        slot().store(nullptr, std::memory_order_release);
                        throw;
                    }
                    slot().exchange(built, std::memory_order_acq_rel);
                    return built;
                }
                continue;
            }
            platform::YieldThread();
        }
    }

  private:
    static T* Marker() { return reinterpret_cast<T*>(static_cast<uintptr_t>(1)); }
    static std::atomic<T*>& slot() {
        static std::atomic<T*> instance{nullptr};
        return instance;
    }
};
