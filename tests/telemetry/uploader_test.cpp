/*
 * Tests the queue and worker thread of SimpleUploader without a network. GatedHelper takes the
 * sender's place and blocks inside Send, which freezes the worker at a known point;
 * WatchedUploader shows when another thread has asked for a stop or is waiting for the lock. Each
 * test brings the threads to such a point first, then opens the gate and checks what got through.
 */
#include "telemetry/uploader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "telemetry/record_json.h"

namespace {

// Holds every send until the test lets it through, and records what was sent.
class GatedHelper : public tn_reporter::SimpleUploader::Helper {
  public:
    void Send(const std::string& json) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Each call takes its own number, so permits let sends through in order: with permits_ at
        // 1, send 1 goes on and send 2 waits.
        const int number = ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || permits_ >= number; });
        // Added only after the gate, so Sent lists finished sends and not the one being held.
        sent_.push_back(json);
    }
    // Lets the next send through.
    void Permit() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++permits_;
        changed_.notify_all();
    }
    void WaitUntilEntered(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

  private:
    std::mutex mutex_;
    // Shared by the worker waiting for a permit and the test waiting for an entry, so every change
    // uses notify_all; notify_one could wake the wrong waiter.
    std::condition_variable changed_;
    int entered_ = 0;
    int permits_ = 0;
    bool open_ = false;
    std::vector<std::string> sent_;
};

class WatchedUploader : public tn_reporter::SimpleUploader {
  public:
    using SimpleUploader::SimpleUploader;
    bool StopRequested() const { return stop_.load(); }
    uint64_t WaitingForLock() { return mutex_.Waiting(); }
};

}  // namespace

TEST(Uploader, StopFinishesTheMessageInHandAndDropsTheRest) {
    GatedHelper helper;
    WatchedUploader uploader(&helper);
    const tn_reporter::StringMembers first = {{u"n", u"1"}};
    uploader.EnqueueStrings(first);
    uploader.EnqueueStrings({{u"n", u"2"}});
    uploader.EnqueueIntegers({{u"n", 3}});
    uploader.Start();
    helper.WaitUntilEntered(1);  // the worker holds record 1
    // StopWorker runs on its own thread because it waits for the worker, which is stuck in Send
    // until this thread opens the gate.
    std::thread stopper([&] { uploader.StopWorker(); });
    while (!uploader.StopRequested()) platform::YieldThread();
    // Opened only once the stop flag is seen; earlier, the worker could finish record 1 and go on
    // to record 2.
    helper.Open();
    stopper.join();
    EXPECT_EQ(helper.Sent(), std::vector<std::string>{tn_reporter::FormatRecord(&first, nullptr)});
}

TEST(Uploader, RaisingThreadWaitsForOneDatagramNotTheBacklog) {
    GatedHelper helper;
    WatchedUploader uploader(&helper);
    for (int n = 0; n < 5; ++n) uploader.EnqueueStrings({{u"backlog", u"x"}});
    uploader.Start();
    helper.WaitUntilEntered(1);  // the worker sends the first, holding the queue lock
    std::atomic<bool> queued{false};
    std::thread raiser([&] {
        uploader.EnqueueStrings({{u"late", u"y"}});
        queued.store(true);
    });
    while (uploader.WaitingForLock() == 0) platform::YieldThread();
    // With the gate fully open the worker could run through all five records, and the raiser
    // getting in would prove nothing.
    helper.Permit();  // only the datagram in hand may go
    helper.WaitUntilEntered(2);
    // The worker holds the lock again for the second datagram; the raiser got in before it.
    for (int wait = 0; wait < 500 && !queued.load(); ++wait) platform::SleepMs(10);
    EXPECT_TRUE(queued.load()) << "the raising thread waited behind the backlog";
    // Must come before the join: if the expectation failed, the raiser is still waiting for a lock
    // that the blocked worker holds.
    helper.Open();
    raiser.join();
    uploader.StopWorker();
}
