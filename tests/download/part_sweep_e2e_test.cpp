// The clean-up of the temporary files killed runs leave: it reaches every folder the file list
// names, also those nothing is fetched into, and never takes a file the list itself names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/download/download_fixture.h"

using download_test::CountRequests;
using download_test::DownloadWorld;
using download_test::PathOf;
using download_test::ReportRecorder;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kGoose = 28238;

int32_t RunToEnd(DownloadWorld& world, const std::string& folder) {
    ReportRecorder& recorder = world.NewRecorder();
    EXPECT_TRUE(world.Start(kGoose, folder, recorder));
    const int32_t end = recorder.WaitForEnd();
    EXPECT_TRUE(world.WaitUntilIdle(kGoose));
    return end;
}

// What a killed run leaves: a temporary file that nobody holds.
void LeaveKilledRunsFile(const std::string& path) {
    std::ofstream(PathOf(path), std::ios::binary) << std::string(3000, 'k');
}

TEST(PartSweepTest, AListedFileNamedLikeATemporaryFileStaysThroughUpdates) {
    DownloadWorld world;
    const std::string listed = "data/.kelvane-0123456789abcdef.part";
    world.Server().Publish("28238", "1.0", {{listed, "listed bytes"}, {"data/x.txt", "x 1"}});
    const std::string folder = world.NewInstallFolder();
    ASSERT_EQ(RunToEnd(world, folder), Finished);
    // An update that fetches another file of the same folder.
    world.Server().Publish("28238", "2.0", {{listed, "listed bytes"}, {"data/x.txt", "x 2"}});
    ASSERT_EQ(RunToEnd(world, folder), Finished);
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/" + listed), "listed bytes");
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/data/x.txt"), "x 2");
    ASSERT_EQ(RunToEnd(world, folder), NothingToDownload);
    EXPECT_EQ(CountRequests(world, "/28238/1.0/" + listed), 1u);
    EXPECT_EQ(CountRequests(world, "/28238/2.0/" + listed), 0u);
}

TEST(PartSweepTest, FoldersWithNothingToFetchAreClearedToo) {
    DownloadWorld world;
    world.Server().Publish("28238", "1.0", {{"F/a.txt", "A"}, {"F/deep/b.txt", "B"}});
    const std::string folder = world.NewInstallFolder();
    ASSERT_EQ(RunToEnd(world, folder), Finished);
    // Killed runs of an older list left files in F, in the folder itself, and in a folder
    // below F that the list names only on the way to F/deep/b.txt.
    fs::create_directories(PathOf(folder + "/G"));
    const std::string left[] = {folder + "/F/.kelvane-00000000000000a1.part",
                                folder + "/.kelvane-00000000000000a2.part",
                                folder + "/F/deep/.kelvane-00000000000000a3.part"};
    for (const std::string& path : left) LeaveKilledRunsFile(path);
    // Not a folder of the list: left alone.
    LeaveKilledRunsFile(folder + "/G/.kelvane-00000000000000a4.part");

    // The next list fetches into H only; then a run with nothing at all to fetch.
    world.Server().Publish("28238", "2.0",
                           {{"F/a.txt", "A"}, {"F/deep/b.txt", "B"}, {"H/new.txt", "new"}});
    ASSERT_EQ(RunToEnd(world, folder), Finished);
    for (const std::string& path : left) EXPECT_FALSE(fs::exists(PathOf(path))) << path;
    for (const std::string& path : left) LeaveKilledRunsFile(path);
    ASSERT_EQ(RunToEnd(world, folder), NothingToDownload);
    for (const std::string& path : left) EXPECT_FALSE(fs::exists(PathOf(path))) << path;
    EXPECT_TRUE(fs::exists(PathOf(folder + "/G/.kelvane-00000000000000a4.part")));
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/F/a.txt"), "A");
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/H/new.txt"), "new");
}

}  // namespace
