#include "telemetry/uploader.h"

#include <gtest/gtest.h>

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
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        sent_.push_back(json);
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
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
    std::vector<std::string> sent_;
};

class WatchedUploader : public tn_reporter::SimpleUploader {
  public:
    using SimpleUploader::SimpleUploader;
    bool StopRequested() const { return stop_.load(); }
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
    std::thread stopper([&] { uploader.StopWorker(); });
    while (!uploader.StopRequested()) platform::YieldThread();
    helper.Open();
    stopper.join();
    EXPECT_EQ(helper.Sent(), std::vector<std::string>{tn_reporter::FormatRecord(&first, nullptr)});
}
