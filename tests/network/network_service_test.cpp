// The thread pool and the network service: queueing, shutdown, the singleton, the async jobs.
#include "network/network_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "network/thread_pool.h"
#include "support_server/test_server.h"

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
    bool Arrived(int n, std::chrono::milliseconds timeout = 5s) {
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

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

}  // namespace

TEST(ThreadPool, RunsTasksAndHandsBackResults) {
    ThreadPool pool(8);
    auto sum = pool.enqueue([](int a, int b) { return a + b; }, 2, 3);
    EXPECT_EQ(sum.get(), 5);
}

TEST(ThreadPool, ThrowingTasksDoNotEndTheirWorkers) {
    ThreadPool pool(8);
    for (int i = 0; i < 32; ++i) pool.enqueue([] { throw std::runtime_error("task failed"); });
    // All eight workers must still be there to meet at the gate together.
    Gate gate;
    for (int i = 0; i < 8; ++i) pool.enqueue([&gate] { gate.Wait(); });
    EXPECT_TRUE(gate.Arrived(8));
    gate.Open(8);
}

TEST(ThreadPool, NinthTaskWaitsForAFreeWorker) {
    ThreadPool pool(8);
    Gate gate;
    std::atomic<bool> ninthStarted{false};
    for (int i = 0; i < 8; ++i) pool.enqueue([&gate] { gate.Wait(); });
    pool.enqueue([&ninthStarted] { ninthStarted = true; });
    ASSERT_TRUE(gate.Arrived(8));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ninthStarted.load());
    gate.Open(1);
    for (int i = 0; i < 500 && !ninthStarted; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ninthStarted.load());
    gate.Open(7);
}

TEST(ThreadPool, DestructionDropsQueuedTasksAndRefusesNewOnes) {
    auto pool = std::make_unique<ThreadPool>(8);
    ThreadPool* raw = pool.get();
    Gate gate;
    std::atomic<int> queuedRan{0};
    std::atomic<bool> refused{false};
    std::string refusal;
    for (int i = 0; i < 7; ++i) pool->enqueue([&gate] { gate.Wait(); });
    // One running task keeps queueing until the pool, now being destroyed, refuses it.
    pool->enqueue([&] {
        gate.Wait();
        for (int i = 0; i < 2000 && !refused; ++i) {
            try {
                raw->enqueue([] {});
            } catch (const std::runtime_error& e) {
                refusal = e.what();
                refused = true;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(gate.Arrived(8));
    for (int i = 0; i < 5; ++i) pool->enqueue([&queuedRan] { ++queuedRan; });
    std::thread opener([&gate] {
        std::this_thread::sleep_for(100ms);
        gate.Open(8);
    });
    pool.reset();  // waits for the eight running tasks
    opener.join();
    EXPECT_EQ(queuedRan.load(), 0);
    EXPECT_TRUE(refused.load());
    EXPECT_EQ(refusal, "enqueue on stopped ThreadPool");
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
    bool WaitForCall(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, timeout, [this] { return calls > 0; });
    }
};

}  // namespace

TEST(NetworkService, RunTaskRefusesEmptyTasksAndWorksAfterwards) {
    CTarnicNetworkService service;
    EXPECT_FALSE(service.RunTask(std::function<void()>()));
    std::atomic<bool> ran{false};
    EXPECT_TRUE(service.RunTask([&ran] { ran = true; }));
    for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ran.load());
}

TEST(NetworkService, ShutdownDropsQueuedTasksAndRefusesLaterWork) {
    kelvane_test::ContentServer server;
    server.WriteContentFile("t.txt", "text");
    CTarnicNetworkService service;
    Gate gate;
    std::atomic<int> queuedRan{0};
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(service.RunTask([&gate] { gate.Wait(); }));
    ASSERT_TRUE(gate.Arrived(8));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(service.RunTask([&queuedRan] { ++queuedRan; }));
    std::thread opener([&gate] {
        std::this_thread::sleep_for(100ms);
        gate.Open(8);
    });
    service.Shutdown();  // returns once the running tasks have
    opener.join();
    EXPECT_EQ(queuedRan.load(), 0);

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

TEST(NetworkServiceSingleton, ConcurrentFirstUseBuildsOneService) {
    ASSERT_EQ(CTNSingleton<CTarnicNetworkService>::Instance(true), nullptr);
    // A sanitizer runtime starts a helper thread of its own with the first thread made.
    std::thread([] {}).join();
    const int before = ThreadCount();
    std::vector<std::thread> threads;
    std::vector<CTarnicNetworkService*> seen(8, nullptr);
    std::atomic<bool> go{false};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            seen[i] = CTNSingleton<CTarnicNetworkService>::Instance();
        });
    go = true;
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
    // One service: exactly three pools of eight workers came into being.
    EXPECT_EQ(ThreadCount() - before, 24);

    EXPECT_EQ(CTNSingleton<CTarnicNetworkService>::Instance(true), nullptr);
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(CTNSingleton<CTarnicNetworkService>::Instance(true), nullptr);
    EXPECT_NE(CTNSingleton<CTarnicNetworkService>::Instance(), nullptr);
    CTNSingleton<CTarnicNetworkService>::Instance(true);
}
