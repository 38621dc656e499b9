#include "telemetry/uploader.h"

#include "telemetry/record_json.h"

namespace tn_reporter {

Uploader::~Uploader() {
    // Derived classes stop the worker before their own parts go; this only catches a worker
    // left running by a class that did not.
    if (worker_.joinable()) Uploader::StopWorker();
}

void Uploader::Start() {
    StartWorker();
}

void Uploader::StartWorker() {
    if (worker_.joinable()) return;
    stop_.store(false);
    worker_ = std::thread(&Uploader::WorkerLoop, this);
}

void Uploader::StopWorker() {
    stop_.store(true);
    {
        // Taken so that a worker between its check of the flag and its wait cannot miss the
        // wake-up.
        std::lock_guard<FairMutex> lock(mutex_);
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void Uploader::PushStrings(uint64_t record, const StringMembers& strings) {
    strings_.push_back({record, strings});
}

void Uploader::PushIntegers(uint64_t record, const IntegerMembers& integers) {
    integers_.push_back({record, integers});
}

std::string Uploader::TakeOne() {
    const bool haveStrings = !strings_.empty();
    const bool haveIntegers = !integers_.empty();
    if (haveStrings && haveIntegers && strings_.front().record == integers_.front().record) {
        std::string json = FormatRecord(&strings_.front().members, &integers_.front().members);
        strings_.pop_front();
        integers_.pop_front();
        return json;
    }
    // Fronts of different records: the older one goes alone.
    if (haveStrings && (!haveIntegers || strings_.front().record < integers_.front().record)) {
        std::string json = FormatRecord(&strings_.front().members, nullptr);
        strings_.pop_front();
        return json;
    }
    if (haveIntegers) {
        std::string json = FormatRecord(nullptr, &integers_.front().members);
        integers_.pop_front();
        return json;
    }
    return {};
}

void Uploader::WorkerLoop() {
    for (;;) {
        {
            std::unique_lock<FairMutex> lock(mutex_);
            wake_.wait(lock,
                       [this] { return !strings_.empty() || !integers_.empty() || stop_.load(); });
            const std::string json = TakeOne();
            // Sent under the lock: a raising thread waits at most for this one datagram.
            if (!json.empty()) Upload(json);
        }
        if (stop_.load()) return;
    }
}

SimpleUploader::~SimpleUploader() {
    StopWorker();
}

void SimpleUploader::EnqueueStrings(const StringMembers& strings) {
    {
        std::lock_guard<FairMutex> lock(mutex_);
        PushStrings(NextRecord(), strings);
    }
    wake_.notify_one();
}

void SimpleUploader::EnqueueIntegers(const IntegerMembers& integers) {
    {
        std::lock_guard<FairMutex> lock(mutex_);
        PushIntegers(NextRecord(), integers);
    }
    wake_.notify_one();
}

void SimpleUploader::EnqueueBoth(const StringMembers& strings, const IntegerMembers& integers) {
    {
        std::lock_guard<FairMutex> lock(mutex_);
        const uint64_t record = NextRecord();
        PushStrings(record, strings);
        PushIntegers(record, integers);
    }
    wake_.notify_one();
}

void SimpleUploader::Upload(const std::string& json) {
    if (helper_ != nullptr) helper_->Send(json);
}

}  // namespace tn_reporter
