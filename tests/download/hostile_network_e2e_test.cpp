// Whole download tasks against peers that stall, trickle, loop or answer absurdly, and a task
// whose own code meets an exception: every one ends, reports, and frees its game id.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "download/download_test_seam.h"
#include "network/network_service.h"
#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;
using kelvane_test::ServerOptions;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kGoose = 28238;

// How often tasks called their handler's OnBeforeDownload since the last Reset.
class BeforeDownloadCount {
  public:
    BeforeDownloadCount() { download_test_seam::SetHandlerHookObserver(&Count); }
    ~BeforeDownloadCount() { download_test_seam::SetHandlerHookObserver(nullptr); }
    int Take() { return calls.exchange(0); }

  private:
    static void Count(int32_t, const char* hook) {
        if (std::string(hook) == "OnBeforeDownload") ++calls;
    }
    static std::atomic<int> calls;
};
std::atomic<int> BeforeDownloadCount::calls{0};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Publishes one small file for the game and starts its task in a fresh folder; the folder.
std::string StartOneFileTask(DownloadWorld& world, ReportRecorder& recorder) {
    world.Server().Publish("28238", "1.0", {{"a.bin", "A"}});
    const std::string folder = world.NewInstallFolder();
    EXPECT_TRUE(world.Start(kGoose, folder, recorder));
    return folder;
}

bool ContainsMessage(const std::vector<std::string>& messages, const std::string& part) {
    for (const auto& m : messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

// The download events one task sent, as the collector got them.
struct TaskEvents {
    int begins = 0;
    int ends = 0;
    Json::Value begin;
    Json::Value end;
};

size_t RecordsSoFar(DownloadWorld& world) {
    return world.Events().WaitForRecords(0, std::chrono::milliseconds(0)).size();
}

// The records from index `from` on, once the task's two have come and a second end, were one
// sent, would have followed them.
TaskEvents EventsSince(DownloadWorld& world, size_t from) {
    world.Events().WaitForRecords(from + 2);
    const auto records = world.Events().WaitForRecords(from + 3, std::chrono::milliseconds(500));
    TaskEvents events;
    for (size_t i = from; i < records.size(); ++i) {
        Json::Value root;
        std::string errors;
        std::istringstream in(records[i]);
        if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) continue;
        if (root["download_event_id"] == "download_begin") {
            ++events.begins;
            events.begin = root;
        } else if (root["download_event_id"] == "download_end") {
            ++events.ends;
            events.end = root;
        }
    }
    return events;
}

// One begin and one end, the end telling a task that never failed a transfer.
void ExpectOneBeginAndEnd(const TaskEvents& events, bool complete, uint64_t totalKb,
                          uint64_t downloadedKb) {
    ASSERT_EQ(events.begins, 1);
    ASSERT_EQ(events.ends, 1);
    EXPECT_EQ(events.end["game_id"].asInt(), kGoose);
    EXPECT_EQ(events.end["is_download_complete"].asInt(), complete ? 1 : 0);
    EXPECT_EQ(events.end["total_file_size_kb"].asUInt64(), totalKb);
    EXPECT_EQ(events.end["downloaded_file_size_kb"].asUInt64(), downloadedKb);
    EXPECT_EQ(events.end["download_failed_url"].asString(), "");
    EXPECT_EQ(events.end["download_time_begin"], events.begin["download_time_begin"]);
    EXPECT_GE(events.end["download_time_end"].asUInt(), events.end["download_time_begin"].asUInt());
}

}  // namespace

// The time request comes before every signed request and used to have neither a total bound
// nor a stop test: a silent or trickling endpoint kept a stopped task alive for minutes.
TEST(DownloadHostileNetworkTest, StopIsNoticedWhileTheTimeEndpointStallsOrTrickles) {
    struct Case {
        const char* name;
        std::string fault;
    } cases[] = {
        {"silent", "/api/time;body={\"time\": 1234567890};stall-after=0;stall-ms=60000"},
        {"trickling", "/api/time;body={\"time\": 1234567890};rate=1"},
        {"headers never come", "/api/time;delay-ms=60000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        options.faults = {c.fault};
        DownloadWorld world(options);
        ReportRecorder& recorder = world.NewRecorder();
        StartOneFileTask(world, recorder);
        // Inside the task's first time request, which would take far longer to answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        world.Manager().StopDownload(kGoose);
        const auto stopped = Clock::now();
        ASSERT_EQ(recorder.WaitForEnd(std::chrono::seconds(20)), Stopped);
        EXPECT_LT(SecondsSince(stopped), 2.5);
        EXPECT_EQ(recorder.Count(Downloading), 0u);
        // Its later requests (the version's time stamp, the version text, the end time) gave
        // up at once instead of each waiting out its own bound.
        ASSERT_TRUE(world.WaitUntilIdle(kGoose));
    }
}

// What the window does when it closes mid-task: stop the task, then shut the service down,
// which waits for running tasks. A stalled request must not hold that up.
TEST(DownloadHostileNetworkTest, ClosingWhileAFileListStallsDoesNotWaitForIt) {
    ServerOptions options;
    options.faults = {"/28238/1.0.json;stall-after=10;stall-ms=60000"};
    DownloadWorld world(options);
    ReportRecorder& recorder = world.NewRecorder();
    StartOneFileTask(world, recorder);
    // The list request is the one without a total bound; let it get under way.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (world.Server().Log().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    const auto closing = Clock::now();
    world.Manager().StopDownload(kGoose);
    CTNSingleton<CTarnicNetworkService>::Instance()->Shutdown();
    EXPECT_LT(SecondsSince(closing), 2.5);
    EXPECT_EQ(recorder.WaitForEnd(std::chrono::seconds(1)), Stopped);
    // A fresh service for whatever runs after this test in the same process.
    CTNSingleton<CTarnicNetworkService>::Instance(true);
    CTNSingleton<CTarnicNetworkService>::Instance();
}

// A file whose answer keeps the transfer waiting: libcurl asks about progress about once a
// second while nothing arrives, and each of those calls is a report, though it tells nothing
// new. A receiver that wants fewer drops the repeats itself.
TEST(DownloadHostileNetworkTest, EveryProgressTickOfAWaitingTransferIsReported) {
    ServerOptions options;
    options.faults = {"/28238/1.0/a.bin;delay-ms=2500"};
    DownloadWorld world(options);
    ReportRecorder& recorder = world.NewRecorder();
    StartOneFileTask(world, recorder);
    ASSERT_EQ(recorder.WaitForEnd(), Finished);
    size_t repeats = 0;
    const GameDownloadProgressInfo* previous = nullptr;
    const auto reports = recorder.Reports();
    for (const auto& r : reports) {
        if (previous != nullptr && r.status == Downloading && previous->status == Downloading &&
            r.downloadedBytes == previous->downloadedBytes && r.totalBytes == previous->totalBytes)
            ++repeats;
        previous = &r;
    }
    EXPECT_GE(repeats, 2u);
}

// A redirect loop on a file used to be followed for ever; now the transfer fails like any
// other and the task goes on to its retries.
TEST(DownloadHostileNetworkTest, RedirectLoopOnAFileFailsTheAttempt) {
    ServerOptions options;
    options.faults = {"*a.bin;redirect=/loop/a.bin"};
    DownloadWorld world(options);
    ReportRecorder& recorder = world.NewRecorder();
    const std::string folder = StartOneFileTask(world, recorder);
    ASSERT_EQ(recorder.WaitForEnd(std::chrono::seconds(60)), Failed);
    EXPECT_TRUE(ContainsMessage(world.Log().ErrorMessages(),
                                "，错误信息：[47:Number of redirects hit maximum amount]"));
    EXPECT_FALSE(download_test::FileExists(folder + "/a.bin"));
    world.Manager().StopDownload(kGoose);
    ASSERT_TRUE(world.WaitUntilIdle(kGoose));
}

// An exception inside a task (here thrown by the caller's own progress callback, the one piece
// of outside code a task runs) used to vanish in the pool: no final report, and the id stayed
// in the table so that every later Start answered AlreadyRunning.
TEST(DownloadHostileNetworkTest, ExceptionInATaskReportsFailedAndWaitsForRetryOrStop) {
    DownloadWorld world;
    // Listed before a.bin, so that a task can fail with one file finished.
    constexpr size_t kFirstSize = 5120;
    world.Server().Publish("28238", "1.0",
                           {{"0.bin", std::string(kFirstSize, 'z')}, {"a.bin", "A"}});
    const std::string folder = world.NewInstallFolder();
    struct Case {
        const char* name;
        int32_t throwOn;
        int skip;  // reports of that status let through first
        bool standardException;
        bool retry;  // Retry after the failure (else stop)
        // The one "download_end" the task sends when it really ends.
        bool complete;
        uint64_t totalKb;
        uint64_t downloadedKb;
        bool transferStarted;
        uint64_t fromBytes = 0;  // only reports with at least these downloaded bytes count
    } cases[] = {
        {"std::runtime_error while preparing", Preparing, 0, true, false, false, 0, 0, false},
        {"a non-standard exception before the transfer", Downloading, 0, false, false, false, 5, 0,
         false},
        // The second Downloading report comes from inside libcurl's progress tick: the
        // exception must not unwind through libcurl, and the part file must go.
        {"std::runtime_error inside a transfer", Downloading, 1, true, false, false, 5, 0, true},
        // The file finished before the exception still counts.
        {"std::runtime_error in the second file's transfer", Downloading, 0, true, false, false, 5,
         5, true, kFirstSize + 1},
        // Failed offers Retry to the window: it must run the task again, not answer nothing.
        {"an exception, then Retry", Preparing, 0, true, true, true, 5, 5, true},
        // The run after the Retry skips the finished file, and the end still counts it.
        {"an exception after one file, then Retry", Downloading, 0, true, true, true, 5, 5, true,
         kFirstSize + 1},
    };
    BeforeDownloadCount beforeDownload;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRecorder& recorder = world.NewRecorder();
        std::atomic<int> seen{0};
        recorder.SetHook([&](const GameDownloadProgressInfo& r) {
            if (r.status != c.throwOn || r.downloadedBytes < c.fromBytes || seen++ != c.skip)
                return;
            if (c.standardException) throw std::runtime_error(c.name);
            throw 42;
        });
        beforeDownload.Take();
        const size_t recordsBefore = RecordsSoFar(world);
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        ASSERT_EQ(recorder.WaitForEnd(std::chrono::seconds(20)), Failed);
        EXPECT_FALSE(download_test::FileExists(folder + "/a.bin"));
        EXPECT_TRUE(ContainsMessage(world.Log().ErrorMessages(),
                                    std::string("下载游戏[28238]失败, 任务异常终止：") +
                                        (c.standardException ? c.name : "unknown exception")));
        // Failed after an exception is a wait, not an end.
        EXPECT_EQ(
            world.Events().WaitForRecords(recordsBefore + 2, std::chrono::milliseconds(300)).size(),
            recordsBefore + 1);
        if (c.retry) {
            world.Manager().Retry(kGoose);
            ASSERT_TRUE(recorder.WaitForStatus(Finished, std::chrono::seconds(20)));
            EXPECT_EQ(download_test::ReadWholeFile(folder + "/a.bin"), "A");
        } else {
            world.Manager().StopDownload(kGoose);
            ASSERT_TRUE(recorder.WaitForStatus(Stopped, std::chrono::seconds(10)));
        }
        ASSERT_TRUE(world.WaitUntilIdle(kGoose));
        const TaskEvents events = EventsSince(world, recordsBefore);
        ExpectOneBeginAndEnd(events, c.complete, c.totalKb, c.downloadedKb);
        if (!c.transferStarted) {
            EXPECT_EQ(events.end["download_time"].asUInt(), 0u);
        }
        // One handler for the task, the run after a Retry included.
        EXPECT_EQ(beforeDownload.Take(), 1);
        std::filesystem::remove(download_test::PathOf(folder + "/a.bin"));
        std::filesystem::remove(download_test::PathOf(folder + "/0.bin"));
    }
    // The id is free: a new Start runs and finishes.
    ReportRecorder& next = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, next));
    const int32_t end = next.WaitForEnd();
    EXPECT_TRUE(end == Finished || end == NothingToDownload) << end;
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/a.bin"), "A");
}

// The ends that meet no exception send their one "download_end" too. So do those whose report
// of the end throws (the caller's callback throwing on it): once told, the end stands, with no
// Failed after it and the end event telling the same.
TEST(DownloadHostileNetworkTest, EveryOtherEndOfATaskSendsOneEndEvent) {
    {
        DownloadWorld world;
        world.Server().Publish("28238", "1.0", {{"0.bin", std::string(3072, 'z')}, {"a.bin", "A"}});
        const std::string folder = world.NewInstallFolder();
        struct Case {
            const char* name;
            int32_t end;
            bool stopWhilePreparing;
            bool complete;
            uint64_t totalKb;
            uint64_t downloadedKb;
            bool reportThrows = false;
        } cases[] = {
            {"stopped while preparing", Stopped, true, false, 0, 0},
            {"stopped while preparing, the report throwing", Stopped, true, false, 0, 0, true},
            {"finished", Finished, false, true, 3, 3},
            {"nothing to download", NothingToDownload, false, false, 0, 0},
            {"nothing to download, the report throwing", NothingToDownload, false, false, 0, 0,
             true},
            {"finished, the report throwing", Finished, false, true, 3, 3, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.end == Finished) {
                for (const char* name : {"/0.bin", "/a.bin"})
                    std::filesystem::remove(download_test::PathOf(folder + name));
            }
            ReportRecorder& recorder = world.NewRecorder();
            recorder.SetHook([&](const GameDownloadProgressInfo& r) {
                if (c.stopWhilePreparing && r.status == Preparing)
                    world.Manager().StopDownload(kGoose);
                if (c.reportThrows && r.status == c.end) throw std::runtime_error(c.name);
            });
            const size_t recordsBefore = RecordsSoFar(world);
            ASSERT_TRUE(world.Start(kGoose, folder, recorder));
            ASSERT_EQ(recorder.WaitForEnd(), c.end);
            ASSERT_TRUE(world.WaitUntilIdle(kGoose));
            EXPECT_EQ(recorder.Count(Failed), 0u);
            EXPECT_EQ(recorder.Count(c.end), 1u);
            EXPECT_EQ(recorder.Reports().back().status, c.end);
            const TaskEvents events = EventsSince(world, recordsBefore);
            ExpectOneBeginAndEnd(events, c.complete, c.totalKb, c.downloadedKb);
            if (c.end != Finished) {
                EXPECT_EQ(events.end["download_time"].asUInt(), 0u);
            }
        }
    }
    // Eleven failed attempts, Failed, then a stop.
    ServerOptions options;
    options.faults = {"/28238/1.0/a.bin;status=503"};
    DownloadWorld world(options);
    ReportRecorder& recorder = world.NewRecorder();
    const size_t recordsBefore = RecordsSoFar(world);
    StartOneFileTask(world, recorder);
    ASSERT_EQ(recorder.WaitForEnd(), Failed);
    world.Manager().StopDownload(kGoose);
    ASSERT_TRUE(recorder.WaitForStatus(Stopped));
    ASSERT_TRUE(world.WaitUntilIdle(kGoose));
    const TaskEvents events = EventsSince(world, recordsBefore);
    ASSERT_EQ(events.begins, 1);
    ASSERT_EQ(events.ends, 1);
    EXPECT_EQ(events.end["is_download_complete"].asInt(), 0);
    EXPECT_NE(events.end["download_failed_url"].asString().find("/28238/1.0/a.bin"),
              std::string::npos);
}

// A file list that never ends used to grow in memory until the allocation failed; it is cut at
// its bound and the attempt fails like any broken list.
TEST(DownloadHostileNetworkTest, EndlessFileListFailsTheAttempt) {
#ifdef _WIN32
    GTEST_SKIP() << "eleven attempts of 64 MiB each take 18-36 s alone and 81-95 s beside other "
                    "tests through Wine's sockets, past the wait; Win32EndlessListTest checks the "
                    "bound on the first attempt instead";
#endif
    ServerOptions options;
    options.faults = {"/28238/1.0.json;endless={\"path\": \"a\", "};
    DownloadWorld world(options);
    ReportRecorder& recorder = world.NewRecorder();
    StartOneFileTask(world, recorder);
    ASSERT_EQ(recorder.WaitForEnd(std::chrono::seconds(90)), Failed);
    EXPECT_TRUE(ContainsMessage(world.Log().ErrorMessages(),
                                "，错误信息：[63:Maximum file size exceeded]"));
    world.Manager().StopDownload(kGoose);
    ASSERT_TRUE(world.WaitUntilIdle(kGoose));
}
