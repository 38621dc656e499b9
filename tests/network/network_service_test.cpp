// The thread pool and the network service: queueing, shutdown, the singleton, the async jobs.
#include "network/network_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "network/thread_pool.h"
#include "platform/process.h"
#include "tests/support_server/test_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A gate tasks wait at until the test opens it.
class Gate {
  public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return opened > 0; });
        --opened;
    }
    void Open(int count) {
        std::lock_guard<std::mutex> lock(mutex);
        opened += count;
        changed.notify_all();
    }
    // Waits until at least n tasks have arrived; false on timeout.
    bool Arrived(int n, std::chrono::milliseconds timeout = 30s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return waiting >= n; });
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    int opened = 0;
};

// Runs its action when the last task holding it is destroyed: a task the pool drops unrun
// lets it go inside the pool's destruction, after the pool has stopped taking work.
class OnRelease {
  public:
    explicit OnRelease(std::function<void()> action) : action(std::move(action)) {}
    ~OnRelease() { action(); }

  private:
    std::function<void()> action;
};

// Opens the gate after a long bound unless the test stopped it first, so that a fault ends in
// a failed expectation instead of a hung test; opens it again when it goes, so that tasks
// still waiting after a failed assertion let their pool be destroyed. Declare the gate and
// the watchdog before the pool.
class Watchdog {
  public:
    explicit Watchdog(Gate& gate, std::chrono::seconds bound = 30s)
        : gate(gate), thread([this, bound] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!changed.wait_for(lock, bound, [this] { return done; })) {
                  fired = true;
                  this->gate.Open(1000);
              }
          }) {}
    ~Watchdog() {
        Stop();
        gate.Open(1000);
    }
    // True when the bound ran out.
    bool Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
        return fired;
    }

  private:
    Gate& gate;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool fired = false;
    std::thread thread;
};

// Eight tasks hold every worker; a ninth queued behind them starts only when one returns.
void ExpectNinthTaskWaitsForAFreeWorker(Gate& gate,
                                        const std::function<void(std::function<void()>)>& queue) {
    std::promise<void> ninth;
    std::future<void> ninthStarted = ninth.get_future();
    for (int i = 0; i < 8; ++i) queue([&gate] { gate.Wait(); });
    queue([&ninth] { ninth.set_value(); });
    ASSERT_TRUE(gate.Arrived(8));
    EXPECT_EQ(ninthStarted.wait_for(200ms), std::future_status::timeout);
    gate.Open(1);
    EXPECT_EQ(ninthStarted.wait_for(30s), std::future_status::ready);
    gate.Open(7);
}

}  // namespace

TEST(ThreadPool, RunsTasksAndHandsBackResults) {
    ThreadPool pool(8);
    auto sum = pool.enqueue([](int a, int b) { return a + b; }, 2, 3);
    EXPECT_EQ(sum.get(), 5);
}

TEST(ThreadPool, ThrowingTasksDoNotEndTheirWorkers) {
    Gate gate;
    Watchdog watchdog(gate);
    ThreadPool pool(8);
    for (int i = 0; i < 32; ++i) pool.enqueue([] { throw std::runtime_error("task failed"); });
    // All eight workers must still be there to meet at the gate together.
    for (int i = 0; i < 8; ++i) pool.enqueue([&gate] { gate.Wait(); });
    EXPECT_TRUE(gate.Arrived(8));
    gate.Open(8);
}

TEST(ThreadPool, NinthTaskWaitsForAFreeWorker) {
    Gate gate;
    Watchdog watchdog(gate);
    ThreadPool pool(8);
    ExpectNinthTaskWaitsForAFreeWorker(
        gate, [&pool](std::function<void()> task) { pool.enqueue(std::move(task)); });
}

TEST(ThreadPool, DestructionDropsQueuedTasksAndRefusesNewOnes) {
    Gate gate;
    Watchdog watchdog(gate);
    auto pool = std::make_unique<ThreadPool>(8);
    ThreadPool* raw = pool.get();
    std::atomic<int> queuedRan{0};
    std::string refusedInDestruction;
    std::string refusedToRunningTask;
    for (int i = 0; i < 7; ++i) pool->enqueue([&gate] { gate.Wait(); });
    // A running task that queues more work once the gate opens, that is during destruction.
    pool->enqueue([&] {
        gate.Wait();
        try {
            raw->enqueue([&queuedRan] { ++queuedRan; });
        } catch (const std::runtime_error& e) {
            refusedToRunningTask = e.what();
        }
    });
    ASSERT_TRUE(gate.Arrived(8));
    {
        // The gate opens only when the queued tasks are dropped, so the running ones cannot
        // finish early and let a worker take a queued task before the pool stops.
        auto release = std::make_shared<OnRelease>([&] {
            try {
                raw->enqueue([] {});
            } catch (const std::runtime_error& e) {
                refusedInDestruction = e.what();
            }
            gate.Open(8);
        });
        for (int i = 0; i < 5; ++i) pool->enqueue([release, &queuedRan] { ++queuedRan; });
    }
    pool.reset();  // waits for the eight running tasks
    EXPECT_FALSE(watchdog.Stop()) << "the queued tasks were not dropped before the wait";
    EXPECT_EQ(queuedRan.load(), 0);
    EXPECT_EQ(refusedInDestruction, "enqueue on stopped ThreadPool");
    EXPECT_EQ(refusedToRunningTask, "enqueue on stopped ThreadPool");
}

namespace {

struct Recorder : IDownloadFileSink, IGetSink, ITextResultSink {
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    bool ok = false;
    std::string url;
    std::string path;
    std::string body;
    size_t length = 0;
    void* user = nullptr;
    void* second = nullptr;
    bool fileExistedAtCall = false;

    void OnDownloadFileDone(bool okValue, const char* u, const char* p, void* userValue) override {
        std::lock_guard<std::mutex> lock(mutex);
        ok = okValue;
        url = u;
        path = p;
        user = userValue;
        fileExistedAtCall = fs::exists(p);
        ++calls;
        done.notify_all();
    }
    void OnGetDone(bool okValue, const char* u, const char* b, size_t len,
                   void* userValue) override {
        std::lock_guard<std::mutex> lock(mutex);
        ok = okValue;
        url = u;
        body.assign(b, len);
        length = len;
        user = userValue;
        ++calls;
        done.notify_all();
    }
    void OnTextResult(const char* text, void* userValue, void* secondValue) override {
        std::lock_guard<std::mutex> lock(mutex);
        body = text;
        user = userValue;
        second = secondValue;
        ++calls;
        done.notify_all();
    }
    bool WaitForCall(std::chrono::milliseconds timeout = 30s) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, timeout, [this] { return calls > 0; });
    }
};

}  // namespace

TEST(NetworkService, RunTaskRefusesEmptyTasksAndWorksAfterwards) {
    CTarnicNetworkService service;
    EXPECT_FALSE(service.RunTask(std::function<void()>()));
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    EXPECT_TRUE(service.RunTask([&ran] { ran.set_value(); }));
    EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
}

TEST(NetworkService, NinthTaskWaitsForAFreeWorker) {
    Gate gate;
    Watchdog watchdog(gate);
    CTarnicNetworkService service;
    ExpectNinthTaskWaitsForAFreeWorker(gate, [&service](std::function<void()> task) {
        ASSERT_TRUE(service.RunTask(std::move(task)));
    });
}

TEST(NetworkService, ShutdownDropsQueuedTasksAndRefusesLaterWork) {
    kelvane_test::ContentServer server;
    server.WriteContentFile("t.txt", "text");
    Gate gate;
    Watchdog watchdog(gate);
    CTarnicNetworkService service;
    std::atomic<int> queuedRan{0};
    bool refusedDuringShutdown = false;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(service.RunTask([&gate] { gate.Wait(); }));
    ASSERT_TRUE(gate.Arrived(8));
    {
        // The running tasks are let go only once Shutdown has dropped the queued ones.
        auto release = std::make_shared<OnRelease>([&] {
            refusedDuringShutdown = !service.RunTask([] {});
            gate.Open(8);
        });
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(service.RunTask([release, &queuedRan] { ++queuedRan; }));
    }
    service.Shutdown();  // returns once the running tasks have
    EXPECT_FALSE(watchdog.Stop()) << "the queued tasks were not dropped before the wait";
    EXPECT_EQ(queuedRan.load(), 0);
    EXPECT_TRUE(refusedDuringShutdown);

    EXPECT_FALSE(service.RunTask([&queuedRan] { ++queuedRan; }));
    Recorder recorder;
    const std::string url = server.SignedUrl("/t.txt");
    EXPECT_EQ(service.GetAsync(url.c_str(), &recorder, nullptr), E_POINTER);
    EXPECT_EQ(service.GetTextAsync(url.c_str(), &recorder, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(service.PostJsonAsync(url.c_str(), "{}", &recorder, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(service.DownloadFileAsync(url.c_str(), "/tmp/never", &recorder, nullptr), E_POINTER);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.calls, 0);
    EXPECT_EQ(queuedRan.load(), 0);
    // The synchronous requests run on the caller's thread and need no pool.
    EXPECT_EQ(service.FetchText(url), "text");
    EXPECT_EQ(server.WaitForLog(1).size(), 1u);
    service.Shutdown();  // a second one finds nothing to do
}

TEST(NetworkService, AsyncJobsReportToTheirSinks) {
    kelvane_test::ServerOptions options;
    options.faults = {"/empty;status=200", "/drop/*;drop-after=100"};
    kelvane_test::ContentServer server(options);
    server.WriteContentFile("t.txt", "text body");
    server.WriteContentFile("drop/big", std::string(50000, 'd'));
    CTarnicNetworkService service;
    int userA = 0;
    int userB = 0;
    {
        Recorder r;
        const std::string url = server.SignedUrl("/t.txt");
        ASSERT_EQ(service.GetAsync(url.c_str(), &r, &userA), S_OK);
        ASSERT_TRUE(r.WaitForCall());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.url, url);
        EXPECT_EQ(r.body, "text body");
        EXPECT_EQ(r.user, &userA);
    }
    {
        // A 200 without a body counts as a failure.
        Recorder r;
        ASSERT_EQ(service.GetAsync((server.BaseUrl() + "/empty").c_str(), &r, nullptr), S_OK);
        ASSERT_TRUE(r.WaitForCall());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.length, 0u);
    }
    {
        Recorder r;
        ASSERT_EQ(service.GetTextAsync(server.SignedUrl("/t.txt").c_str(), &r, &userA, &userB),
                  S_OK);
        ASSERT_TRUE(r.WaitForCall());
        EXPECT_EQ(r.body, "text body");
        EXPECT_EQ(r.user, &userA);
        EXPECT_EQ(r.second, &userB);
    }
    {
        // The JSON goes out as given, with its content type; the answer reaches the sink.
        Recorder r;
        const std::string echo = server.BaseUrl() + "/api/echo";
        ASSERT_EQ(service.PostJsonAsync(echo.c_str(), "{\"k\": 1}", &r, &userA, &userB), S_OK);
        ASSERT_TRUE(r.WaitForCall());
        EXPECT_EQ(r.body, "{\"k\": 1}");
        EXPECT_EQ(r.second, &userB);
        const auto log = server.WaitForLog(4);
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[3].contentType, "application/json;charset=UTF-8");
    }
    {
        // A failed POST gives the sink the empty text.
        Recorder r;
        ASSERT_EQ(service.PostJsonAsync(server.TimeUrl().c_str(), nullptr, &r, &userA, &userB),
                  S_OK);
        ASSERT_TRUE(r.WaitForCall());
        EXPECT_EQ(r.body, "");
    }
    {
        const std::string dir = kelvane_test::MakeTempDir("kelvane-async");
        const std::string local = dir + "/big";
        Recorder r;
        ASSERT_EQ(service.DownloadFileAsync(server.SignedUrl("/drop/big").c_str(), local.c_str(),
                                            &r, &userB),
                  S_OK);
        ASSERT_TRUE(r.WaitForCall());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.path, local);
        // The partial file is gone before the sink hears of the failure.
        EXPECT_FALSE(r.fileExistedAtCall);
        fs::remove_all(dir);
    }
    Recorder never;
    EXPECT_EQ(service.GetAsync(nullptr, &never, nullptr), E_POINTER);
}

TEST(NetworkService, FetchTextWithHeadersReportsTheErrorText) {
    kelvane_test::ServerOptions options;
    options.faults = {"/slow;delay-ms=4000"};
    kelvane_test::ContentServer server(options);
    server.WriteContentFile("t.txt", "ok");
    CTarnicNetworkService service;
    std::string error = "stale";
    const std::vector<std::string> headers = {"referer:r.test", "user-agent:agent/1"};
    EXPECT_EQ(service.FetchText(server.SignedUrl("/t.txt"), headers, error), "ok");
    EXPECT_EQ(error, "");
    EXPECT_EQ(service.FetchText(server.SignedUrl("/none"), headers, error), "");
    EXPECT_EQ(error, "[404:Not Found]");
    // Its total limit is 3 s.
    EXPECT_EQ(service.FetchText(server.BaseUrl() + "/slow", headers, error), "");
    EXPECT_EQ(error, "[28:Timeout was reached]");
    const auto log = server.WaitForLog(2);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].referer, "r.test");
    EXPECT_EQ(log[0].userAgent, "agent/1");
}

TEST(NetworkService, DownloadFileCarriesHeadersAndProgressWithoutATotalLimit) {
    kelvane_test::ServerOptions options;
    options.faults = {"/late/*;delay-ms=3500"};
    kelvane_test::ContentServer server(options);
    const std::string body(100000, 'b');
    server.WriteContentFile("f", body);
    server.WriteContentFile("late/f", body);
    CTarnicNetworkService service;
    kelvane_test::TempDir dir;
    struct Progress {
        int calls = 0;
        int64_t received = 0;
        static int Count(void* context, int64_t, int64_t dlNow, int64_t, int64_t) {
            auto* self = static_cast<Progress*>(context);
            ++self->calls;
            self->received = dlNow;
            return 0;
        }
    } progress;
    std::string error = "stale";
    const std::string url = server.SignedUrl("/f");
    EXPECT_TRUE(service.DownloadFile(url, dir / "f", {"referer:r.test", "user-agent:agent/1"},
                                     error, &progress, &Progress::Count));
    EXPECT_EQ(error, "");
    EXPECT_EQ(kelvane_test::ReadWholeFile(dir / "f"), body);
    EXPECT_GT(progress.calls, 0);
    EXPECT_EQ(progress.received, static_cast<int64_t>(body.size()));
    // Unlike the text fetch with header lines, a download has no total limit: a file whose
    // answer takes longer than 3 s still arrives.
    EXPECT_TRUE(service.DownloadFile(server.SignedUrl("/late/f"), dir / "late", {}, error, nullptr,
                                     nullptr));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(
        service.DownloadFile(server.SignedUrl("/none"), dir / "none", {}, error, nullptr, nullptr));
    EXPECT_EQ(error, "[404:Not Found]");
    const auto log = server.WaitForLog(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].path, url.substr(server.BaseUrl().size()));
    EXPECT_EQ(log[0].referer, "r.test");
    EXPECT_EQ(log[0].userAgent, "agent/1");
}

TEST(NetworkServiceSingleton, ConcurrentFirstUseBuildsOneService) {
    ASSERT_EQ(CTNSingleton<CTarnicNetworkService>::Instance(true), nullptr);
    // The kernel may still count a thread for a moment after it was joined, so the counts are
    // taken while every thread involved is alive: a parked first thread (a sanitizer runtime
    // starts a helper of its own with the first thread made) and callers that wait after
    // their call.
    std::promise<void> unpark;
    std::thread parked([done = unpark.get_future()] { done.wait(); });
    const int before = kelvane_test::ProcessThreadCount();
    std::vector<std::thread> threads;
    std::vector<CTarnicNetworkService*> seen(8, nullptr);
    std::atomic<bool> go{false};
    std::latch called(8);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            seen[i] = CTNSingleton<CTarnicNetworkService>::Instance();
            called.count_down();
            released.wait();
        });
    go = true;
    called.wait();
    // One service: exactly three pools of eight workers came into being.
    EXPECT_EQ(kelvane_test::ProcessThreadCount() - before, 8 + 24);
    release.set_value();
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);

    EXPECT_EQ(CTNSingleton<CTarnicNetworkService>::Instance(true), nullptr);
    // Every worker has been joined; wait out the kernel's bookkeeping before counting.
    int after = kelvane_test::ProcessThreadCount();
    for (int i = 0; i < 1000 && after != before; ++i) {
        std::this_thread::sleep_for(10ms);
        after = kelvane_test::ProcessThreadCount();
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(CTNSingleton<CTarnicNetworkService>::Instance(true), nullptr);
    EXPECT_NE(CTNSingleton<CTarnicNetworkService>::Instance(), nullptr);
    CTNSingleton<CTarnicNetworkService>::Instance(true);
    unpark.set_value();
    parked.join();
}

// A program that ends soon after making the service, or after one request, with the pools still
// up, ends cleanly. Under Wine a process that ended while one of its threads was still being
// started could die of a segmentation fault on its way out, now and then: the runs end at
// spread moments from 0 to 119 ms after the start, four at a time, since load widens the gap.
TEST(NetworkServiceProcess, ProgramsEndingRightAfterUsingTheServiceExitCleanly) {
    kelvane_test::ContentServer server;
    server.WriteContentFile("t.txt", "ok");
    const std::string child = std::string("\"") + KELVANE_SERVICE_EXIT_CHILD + "\" ";
    const std::string url = " \"" + server.SignedUrl("/t.txt") + "\"";
    constexpr int kRunners = 4;
    constexpr int kRunsPerRunner = 40;
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> runners;
    for (int r = 0; r < kRunners; ++r)
        runners.emplace_back([&, r] {
            for (int i = 0; i < kRunsPerRunner; ++i) {
                platform::ProcessLaunchInfo info;
                info.commandLine = child + std::to_string((i * 7 + r * 13) % 120);
                if ((i + r) % 2 == 1) info.commandLine += url;
                info.wait = true;
                uint32_t exitCode = 0;
                const bool started = platform::RunProcess(info, platform::SW_HIDE, &exitCode);
                if (started && exitCode == 0) continue;
                std::lock_guard<std::mutex> guard(failuresLock);
                failures.push_back(
                    info.commandLine +
                    (started ? ": exit code " + std::to_string(exitCode) : ": not started"));
            }
        });
    for (auto& runner : runners) runner.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRunners * kRunsPerRunner
                                  << " runs failed, the first: " << failures.front();
}
