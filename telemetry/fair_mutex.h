#pragma once
// A lock handed out strictly in arrival order. The uploader's worker sends one datagram while
// holding its lock and then takes it again at once; with an ordinary mutex it can win that race
// again and again, and a thread raising an event would wait for a whole backlog instead of the
// one datagram in hand.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tn_reporter {

class FairMutex {
  public:
    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        const uint64_t ticket = nextTicket_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

    // Threads waiting for their turn behind the current holder.
    uint64_t Waiting() {
        std::lock_guard<std::mutex> guard(mutex_);
        return nextTicket_ - serving_ - (nextTicket_ > serving_ ? 1 : 0);
    }

  private:
    std::mutex mutex_;
    std::condition_variable turn_;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
};

}  // namespace tn_reporter
