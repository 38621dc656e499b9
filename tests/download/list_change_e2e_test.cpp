// File lists that change under a task or name one file more than once: a version published
// between two attempts, two content ids listing the same path, and one path spelled in several
// harmless ways. The install must end as the newest lists describe it, and stay that way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "download/download_test_seam.h"
#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;
using kelvane_test::ServerOptions;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kSteam = 24197;
constexpr int32_t kGoose = 28238;

size_t CountRequests(DownloadWorld& world, const std::string& contentPath) {
    size_t n = 0;
    for (const auto& entry : world.SettledLog()) {
        n += download_test::ContentPathOf(entry.path) == contentPath ? 1 : 0;
    }
    return n;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
        text.replace(pos, from.size(), to);
    }
}

TEST(ListChangeTest, AVersionPublishedBetweenAttemptsIsPreparedAfresh) {
    struct Case {
        const char* name;
        std::string fault;  // what fails the first attempt
        bool removeOld;     // the old version disappears from the server
    };
    const Case cases[] = {
        {"old version removed", "/28238/1.0/z.bin;status=500", true},
        {"old version still served", "/28238/1.0/z.bin;status=500;fail-first=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        options.faults = {c.fault};
        DownloadWorld world(options);
        // Long enough a pause that the new version is out before the next attempt looks.
        download_test_seam::SetRetryWaitStep(300);
        world.Server().Publish("28238", "1.0",
                               {{"a.bin", "old A"}, {"z.bin", "old Z"}, {"same.bin", "same"}});
        const std::string folder = world.NewInstallFolder();
        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (world.Log().ErrorMessages().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(world.Log().ErrorMessages().empty());
        world.Server().Publish(
            "28238", "2.0",
            {{"a.bin", "new A"}, {"z.bin", "new Z"}, {"same.bin", "same"}, {"c.bin", "new C"}});
        if (c.removeOld)
            fs::remove_all(download_test::PathOf(world.Server().ContentDir() + "/28238/1.0"));
        ASSERT_EQ(recorder.WaitForEnd(), Finished);

        // Only the new version's files, and among them only what the folder did not hold yet.
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/a.bin"), "new A");
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/z.bin"), "new Z");
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/c.bin"), "new C");
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/same.bin"), "same");
        EXPECT_EQ(CountRequests(world, "/28238/2.0/same.bin"), 0u);
        EXPECT_EQ(CountRequests(world, "/28238/2.0/a.bin"), 1u);
        EXPECT_EQ(CountRequests(world, "/28238/2.0/c.bin"), 1u);
        // Once prepared from the new lists, the job is what they name: 5 + 5 + 4 + 5 bytes,
        // with nothing of the replaced "old A" counted. Within one preparation progress only
        // grows.
        uint64_t last = 0;
        uint64_t lastTotal = 0;
        for (const auto& r : recorder.Reports()) {
            if (r.status == Preparing && r.prepareProgress == 0.0) last = 0;
            if (r.status != Downloading) continue;
            EXPECT_LE(r.downloadedBytes, r.totalBytes);
            EXPECT_GE(r.downloadedBytes, last) << "progress fell back";
            last = r.downloadedBytes;
            lastTotal = r.totalBytes;
        }
        EXPECT_EQ(lastTotal, 19u);
        EXPECT_EQ(last, 19u);

        ReportRecorder& again = world.NewRecorder();
        ASSERT_TRUE(world.WaitUntilIdle(kGoose));
        ASSERT_TRUE(world.Start(kGoose, folder, again));
        EXPECT_EQ(again.WaitForEnd(), NothingToDownload);
    }
}

// Of two entries for one file the one fetched last is what the install leaves, so that is the
// one the skip check holds the file to: run after run, nothing is fetched again.
TEST(ListChangeTest, TwoContentIdsListingOnePathSettleOnTheLastOne) {
    DownloadWorld world;
    world.Server().Publish("24197", "1.0", {{"shared.txt", "first"}, {"a.txt", "A"}});
    world.Server().Publish("332904061", "2.0", {{"shared.txt", "second"}});
    const std::string folder = world.NewInstallFolder();

    ReportRecorder& first = world.NewRecorder();
    ASSERT_TRUE(world.Start(kSteam, folder, first));
    ASSERT_EQ(first.WaitForEnd(), Finished);
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/shared.txt"), "second");
    EXPECT_EQ(CountRequests(world, "/24197/1.0/shared.txt"), 0u);
    // The job counts the file once, at the size of the entry that wrote it.
    for (const auto& r : first.Reports()) {
        if (r.status == Downloading) {
            EXPECT_EQ(r.totalBytes, 1u + 6u);
        }
    }

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(world.WaitUntilIdle(kSteam));
        ReportRecorder& again = world.NewRecorder();
        ASSERT_TRUE(world.Start(kSteam, folder, again));
        EXPECT_EQ(again.WaitForEnd(), NothingToDownload);
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/shared.txt"), "second");
    }
    EXPECT_EQ(CountRequests(world, "/332904061/2.0/shared.txt"), 1u);
}

TEST(ListChangeTest, HarmlessSpellingsOfAPathNameTheOneFile) {
    DownloadWorld world;
    world.Server().Publish("28238", "1.0",
                           {{"a.txt", "A"}, {"sub/b.txt", "B"}, {"sub/deep/c.txt", "C"}});
    const std::string list = world.Server().ContentDir() + "/28238/1.0.json";
    std::string text = download_test::ReadWholeFile(list);
    ReplaceAll(text, "\"a.txt\"", "\"./a.txt\"");
    ReplaceAll(text, "\"sub/b.txt\"", "\"sub//b.txt\"");
    ReplaceAll(text, "\"sub/deep/c.txt\"", "\"./sub/./deep//c.txt\"");
    ASSERT_NE(text.find("./sub/./deep//c.txt"), std::string::npos);
    world.Server().WriteContentFile("28238/1.0.json", text);

    const std::string folder = world.NewInstallFolder();
    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    ASSERT_EQ(recorder.WaitForEnd(), Finished);
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/a.txt"), "A");
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/sub/b.txt"), "B");
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/sub/deep/c.txt"), "C");

    ASSERT_TRUE(world.WaitUntilIdle(kGoose));
    ReportRecorder& again = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, again));
    EXPECT_EQ(again.WaitForEnd(), NothingToDownload);
}

}  // namespace
