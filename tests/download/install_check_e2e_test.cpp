// Finished means every listed file is in place. Another run in the same folder (a second
// kelvane-fetch, or a run of the other system through a shared drive, whose locks this one
// cannot see) may take away or change a file after it was written, or the file being written:
// the task then fetches it again or fails, and never reports an install it does not have.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "download/content_path.h"
#include "platform/tree_file_test_seam.h"
#include "tests/download/download_fixture.h"

using download_test::CountRequests;
using download_test::DownloadWorld;
using download_test::PathOf;
using download_test::ReportRecorder;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kGoose = 28238;
const std::string kSlow(40000, 's');

bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The temporary file of the file in transfer in folder, once there is one.
std::string PartFileIn(const std::string& folder) {
    for (const auto& item : fs::directory_iterator(PathOf(folder))) {
        const std::u8string name = item.path().filename().u8string();
        if (std::string(name.begin(), name.end()).rfind(".kelvane-", 0) == 0)
            return folder + "/" + std::string(name.begin(), name.end());
    }
    return {};
}

// A world whose last file, zz/slow.bin, takes about two seconds to arrive.
struct SlowWorld {
    SlowWorld()
        : world([] {
              kelvane_test::ServerOptions options;
              options.faults = {"/28238/1.0/zz/slow.bin;rate=20000"};
              return options;
          }()),
          folder(world.NewInstallFolder()) {
        world.Server().Publish(
            "28238", "1.0",
            {{"a.txt", "served A"}, {"b/c.txt", "served C"}, {"zz/slow.bin", kSlow}});
    }
    // Starts the task and waits until every file but the last is in place and the last one is
    // being written.
    ReportRecorder& StartAndWaitForTheLastFile() {
        ReportRecorder& recorder = world.NewRecorder();
        EXPECT_TRUE(world.Start(kGoose, folder, recorder));
        EXPECT_TRUE(recorder.WaitForBytesBeyond(8 + 8));
        EXPECT_TRUE(download_test::FileExists(folder + "/b/c.txt"));
        return recorder;
    }
    DownloadWorld world;
    std::string folder;
};

TEST(InstallCheckTest, AFileTakenAwayOrChangedAfterItLandedIsFetchedAgainBeforeFinished) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> change;
        std::string message;  // what follows the first file's path in the message
        size_t cRequests;     // how often b/c.txt was fetched in all
    };
    const Case cases[] = {
        {"removed", [](const std::string& f) { fs::remove(PathOf(f + "/a.txt")); }, "", 1},
        {"cut short",
         [](const std::string& f) { std::ofstream(PathOf(f + "/a.txt"), std::ios::binary) << "s"; },
         "", 1},
        {"grown",
         [](const std::string& f) {
             std::ofstream(PathOf(f + "/a.txt"), std::ios::binary | std::ios::app) << "++";
         },
         "", 1},
        {"two of them removed",
         [](const std::string& f) {
             fs::remove(PathOf(f + "/a.txt"));
             fs::remove(PathOf(f + "/b/c.txt"));
         },
         "，共2个文件", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowWorld place;
        ReportRecorder& recorder = place.StartAndWaitForTheLastFile();
        c.change(place.folder);
        ASSERT_EQ(recorder.WaitForEnd(), Finished);
        EXPECT_EQ(download_test::ReadWholeFile(place.folder + "/a.txt"), "served A");
        EXPECT_EQ(download_test::ReadWholeFile(place.folder + "/b/c.txt"), "served C");
        EXPECT_EQ(download_test::ReadWholeFile(place.folder + "/zz/slow.bin"), kSlow);
        EXPECT_EQ(CountRequests(place.world, "/28238/1.0/a.txt"), 2u);
        EXPECT_EQ(CountRequests(place.world, "/28238/1.0/b/c.txt"), c.cRequests);
        EXPECT_EQ(CountRequests(place.world, "/28238/1.0/zz/slow.bin"), 1u) << "fetched again";
        const std::vector<std::string> messages = place.world.Log().ErrorMessages();
        EXPECT_EQ(messages,
                  std::vector<std::string>{"下载游戏[28238]失败，文件不完整：" +
                                           MakeLocalPath(place.folder, "a.txt") + c.message});
        // Progress never claims more than the whole, and ends at the whole.
        uint64_t last = 0;
        for (const auto& r : recorder.Reports()) {
            if (r.status != Downloading) continue;
            EXPECT_LE(r.downloadedBytes, r.totalBytes);
            last = r.downloadedBytes;
        }
        EXPECT_EQ(last, 8u + 8u + kSlow.size());
    }
}

// What a run whose locks this system cannot see does to a file it finds in the folder: it
// deletes the live temporary file. Where the name goes at once (POSIX) the file cannot take its
// final name and is fetched again; Wine lets the doomed file be renamed and keeps it. Either way
// the install ends complete.
TEST(InstallCheckTest, ATemporaryFileDeletedUnderALiveWriterEndsInACompleteInstall) {
    // Where files are unnamed until whole there is nothing to delete; named, there is.
    struct Named {
        Named() { platform::tree_file_test_seam::NameTemporaryFilesFromOpen(true); }
        ~Named() { platform::tree_file_test_seam::NameTemporaryFilesFromOpen(false); }
    } named;
    SlowWorld place;
    ReportRecorder& recorder = place.StartAndWaitForTheLastFile();
    std::string part;
    EXPECT_TRUE(WaitUntil([&] { return !(part = PartFileIn(place.folder + "/zz")).empty(); }));
    ASSERT_FALSE(part.empty());
    fs::remove(PathOf(part));
    ASSERT_EQ(recorder.WaitForEnd(), Finished);
    EXPECT_EQ(download_test::ReadWholeFile(place.folder + "/zz/slow.bin"), kSlow);
    EXPECT_LE(CountRequests(place.world, "/28238/1.0/zz/slow.bin"), 2u);
    EXPECT_EQ(CountRequests(place.world, "/28238/1.0/a.txt"), 1u);
    EXPECT_TRUE(PartFileIn(place.folder + "/zz").empty()) << "a temporary file stayed";
}

// A file that can never be put in place again ends in a plain failure after the retries, never
// in Finished.
TEST(InstallCheckTest, AFileThatCannotBePutBackEndsFailed) {
    SlowWorld place;
    ReportRecorder& recorder = place.StartAndWaitForTheLastFile();
    fs::remove(PathOf(place.folder + "/a.txt"));
    fs::create_directories(PathOf(place.folder + "/a.txt/in the way"));
    EXPECT_EQ(recorder.WaitForEnd(std::chrono::seconds(60)), Failed);
    EXPECT_EQ(recorder.Count(Finished), 0u);
    EXPECT_EQ(recorder.Count(Installing), 0u);
    const std::vector<std::string> messages = place.world.Log().ErrorMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0],
              "下载游戏[28238]失败，文件不完整：" + MakeLocalPath(place.folder, "a.txt"));
    place.world.Manager().StopDownload(kGoose);
}

}  // namespace
