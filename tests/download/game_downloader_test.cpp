// A transfer attempt handed nothing it can work with ends at once, logged, without a monitor.
#include "download/game_downloader.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/download/download_fixture.h"

namespace {

// File-wide because the callbacks are plain functions registered with a null context, so they have
// nowhere else to count; atomic so that a call from another thread is counted too.
std::atomic<int> g_speedCalls{0};
std::atomic<int> g_reports{0};

void CountSpeed(void*, int32_t, uint64_t, int64_t) {
    ++g_speedCalls;
}

void CountReport(void*, const GameDownloadProgressInfo&) {
    ++g_reports;
}

TEST(GameDownloaderTest, NoBaseUrlOrNothingPendingIsAParameterError) {
    FileEntry entry;
    entry.gameId = 332904061;
    entry.version = "1";
    entry.installDir = "/nonexistent";
    entry.path = "a.txt";
    entry.fileSize = 10;
    struct Case {
        const char* name;
        std::string baseUrl;
        std::vector<FileEntry> pending;
    };
    // Each row takes away one of the two things a run needs: the first has one pending file but an
    // empty URL, the second a URL but no files.
    const Case cases[] = {
        {"no base URL", "", {entry}},
        {"nothing pending", "http://127.0.0.1:9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        download_test::LogCapture log;
        g_speedCalls = 0;
        g_reports = 0;
        // Neither zero nor one, so that both a reset and an increment of the caller's counter
        // would show in the check after the run.
        int32_t retryCounter = 7;
        {
            // The inner scope destroys the downloader before the counters are read, so calls made
            // as late as its destructor are counted as well.
            GameDownloader downloader(
                24197, [](int32_t) { return true; }, c.baseUrl, FileQueue(c.pending));
            downloader.SetTotalBytes(99);
            downloader.SetCallbacks(&CountReport, &CountSpeed, nullptr);
            EXPECT_FALSE(downloader.Run(retryCounter));
            EXPECT_EQ(downloader.FailedUrl(), "");
            EXPECT_EQ(downloader.PendingFiles().size(), c.pending.size());
            EXPECT_EQ(downloader.TotalBytes(), 99u);
        }
        EXPECT_EQ(retryCounter, 7);
        EXPECT_EQ(g_speedCalls.load(), 0) << "a monitor ran";
        EXPECT_EQ(g_reports.load(), 0);
        // Comparing the whole list also rules out a second error. The id in the message is the
        // constructor's 24197, not the entry's 332904061.
        EXPECT_EQ(log.ErrorMessages(), (std::vector<std::string>{"下载游戏[24197]失败，参数错误"}));
    }
}

}  // namespace
