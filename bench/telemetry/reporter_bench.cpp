// What raising an event costs the raising thread, and how many datagrams one reporter pushes
// through loopback. Each reporter talks to a receiver on a loopback address of its own on the
// collector port.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "platform/udp_socket.h"
#include "telemetry/download_events.h"
#include "telemetry/reporter.h"
#include "telemetry/uploader.h"
#include "telemetry/window_event.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the datagrams that reach a loopback address on the collector port.
class Sink {
  public:
    Sink() {
        std::string error;
        for (int n = 100; n <= 199 && !bound_; ++n) {
            bound_ =
                receiver_.Bind("127.0.3." + std::to_string(n), tn_reporter::kCollectorPort, error);
        }
        if (bound_) thread_ = std::thread([this] { Run(); });
    }
    ~Sink() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    bool Bound() const { return bound_; }
    const std::string& Address() const { return receiver_.Address(); }
    uint64_t Received() const { return received_.load(); }
    // Waits until `count` datagrams in all have arrived, or gives up after two seconds of
    // silence (a dropped datagram).
    bool WaitFor(uint64_t count) {
        uint64_t last = Received();
        auto quietSince = Clock::now();
        while (Received() < count) {
            if (Received() != last) {
                last = Received();
                quietSince = Clock::now();
            } else if (Clock::now() - quietSince > std::chrono::seconds(2)) {
                return false;
            }
            platform::YieldThread();
        }
        return true;
    }

  private:
    void Run() {
        std::string datagram;
        while (!stop_.load()) {
            if (receiver_.Receive(datagram, 50) == platform::UdpReceiver::Result::Datagram) {
                received_.fetch_add(1);
            }
        }
    }

    platform::UdpReceiver receiver_;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> received_{0};
    std::thread thread_;
};

// Latency figures of the raising thread, in nanoseconds.
void ReportLatencies(benchmark::State& state, std::vector<int64_t> ns) {
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    state.counters["p50_ns"] = static_cast<double>(ns[ns.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(ns[ns.size() * 99 / 100]);
    state.counters["max_ns"] = static_cast<double>(ns.back());
}

int64_t NanosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

void RaiseDownloadEnd(tn_reporter::Reporter* reporter) {
    ReportDownloadEnd(reporter, 0, 24197, 1766000000, 1766000090, 75, uint64_t{3} << 30,
                      uint64_t{1} << 30, false,
                      "http://127.0.0.1:38080/24197/3/steamapps/common/a.bin?sign=0123456789");
}

// One Report call as the raising thread sees it, with the worker sending in the background.
void BM_ReportCall(benchmark::State& state) {
    Sink sink;
    if (!sink.Bound()) return state.SkipWithError("no free loopback address");
    tn_reporter::UdpReporter reporter(tn_reporter::kCollectorPort, sink.Address());
    if (state.range(0) != 0) reporter.StartUploader();
    std::vector<int64_t> latencies;
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = Clock::now();
        RaiseDownloadEnd(&reporter);
        latencies.push_back(NanosecondsSince(start));
    }
    ReportLatencies(state, std::move(latencies));
    state.SetLabel(state.range(0) != 0 ? "worker sending" : "worker not started (queue only)");
}
BENCHMARK(BM_ReportCall)->Arg(0)->Arg(1);

// Datagrams per second through one reporter: each iteration raises a batch and waits until the
// receiver has all of it.
void BM_DatagramsPerSecond(benchmark::State& state) {
    Sink sink;
    if (!sink.Bound()) return state.SkipWithError("no free loopback address");
    tn_reporter::UdpReporter reporter(tn_reporter::kCollectorPort, sink.Address());
    reporter.StartUploader();
    const int64_t batch = state.range(0);
    uint64_t expected = 0;
    for (auto _ : state) {
        for (int64_t n = 0; n < batch; ++n) RaiseDownloadEnd(&reporter);
        expected += static_cast<uint64_t>(batch);
        if (!sink.WaitFor(expected)) {
            state.SkipWithError("datagrams were dropped on loopback");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(sink.Received()));
}
BENCHMARK(BM_DatagramsPerSecond)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// A collector behind a slow network: every send takes `delay` microseconds. The raising thread
// waits at most for the one datagram the worker holds, never for the queue behind it.
class SlowNetwork : public tn_reporter::SimpleUploader::Helper {
  public:
    explicit SlowNetwork(std::chrono::microseconds delay) : delay_(delay) {}
    void Send(const std::string&) override {
        std::this_thread::sleep_for(delay_);
        sent.fetch_add(1);
    }
    std::atomic<uint64_t> sent{0};

  private:
    std::chrono::microseconds delay_;
};

void BM_ReportBehindSlowNetwork(benchmark::State& state) {
    const std::chrono::microseconds delay(state.range(0));
    SlowNetwork network(delay);
    tn_reporter::SimpleUploader uploader(&network);
    uploader.Start();
    const tn_reporter::StringMembers strings = {{u"_x", u"tarnic_event_track"},
                                                {u"x_event_id", u"steam_downloader_launch"}};
    std::vector<int64_t> latencies;
    int64_t raised = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        uploader.EnqueueStrings(strings);
        latencies.push_back(NanosecondsSince(start));
        ++raised;
        // Events come five times faster than the network takes them, so a backlog builds.
        state.PauseTiming();
        std::this_thread::sleep_for(delay / 5);
        state.ResumeTiming();
    }
    state.counters["send_delay_ns"] = static_cast<double>(delay.count() * 1000);
    state.counters["backlog_at_end"] = static_cast<double>(raised) - network.sent.load();
    ReportLatencies(state, std::move(latencies));
    uploader.StopWorker();
}
BENCHMARK(BM_ReportBehindSlowNetwork)->Arg(2000)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
