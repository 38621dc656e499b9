#pragma once
// The queue and worker between the threads that raise events and the network. Raising threads
// only append to a queue; the worker formats, compresses and sends one record at a time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "telemetry/fair_mutex.h"
#include "telemetry/report_data.h"

namespace tn_reporter {

class Uploader {
  public:
    virtual ~Uploader();

    virtual void Start();
    // Nothing in this program pauses or resumes an uploader; they are part of the interface.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual std::u16string GetName() = 0;
    virtual void EnqueueBoth(const StringMembers& strings, const IntegerMembers& integers) = 0;
    virtual void EnqueueIntegers(const IntegerMembers& integers) = 0;
    virtual void EnqueueStrings(const StringMembers& strings) = 0;
    virtual void Upload(const std::string& json) = 0;
    virtual void StartWorker();
    virtual void StopWorker();

  protected:
    // Each queued map carries the number of the record it belongs to, so that the worker joins
    // the two fronts only when they are halves of one record.
    template <typename Map>
    struct Entry {
        uint64_t record;
        Map members;
    };

    // Callers hold mutex_.
    void PushStrings(uint64_t record, const StringMembers& strings);
    void PushIntegers(uint64_t record, const IntegerMembers& integers);
    uint64_t NextRecord() { return ++lastRecord_; }

    std::thread worker_;
    std::condition_variable_any wake_;
    std::atomic<bool> stop_{false};
    std::deque<Entry<StringMembers>> strings_;
    std::deque<Entry<IntegerMembers>> integers_;
    FairMutex mutex_;

  private:
    void WorkerLoop();
    // Takes at most one record off the queues and returns its JSON text (empty for none).
    std::string TakeOne();

    uint64_t lastRecord_ = 0;
};

class SimpleUploader : public Uploader {
  public:
    // Performs the upload of one JSON text.
    class Helper {
      public:
        virtual ~Helper() = default;
        virtual void Send(const std::string& json) = 0;
    };

    explicit SimpleUploader(Helper* helper) : helper_(helper) {}
    ~SimpleUploader() override;

    void Pause() override {}
    void Resume() override {}
    std::u16string GetName() override { return u"simple_uploader_evt"; }
    void EnqueueBoth(const StringMembers& strings, const IntegerMembers& integers) override;
    void EnqueueIntegers(const IntegerMembers& integers) override;
    void EnqueueStrings(const StringMembers& strings) override;
    void Upload(const std::string& json) override;

  private:
    Helper* helper_;
};

}  // namespace tn_reporter
