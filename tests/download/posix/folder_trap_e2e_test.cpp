// Install folders that someone has laid traps in: links that lead out of the folder, FIFOs where
// files or folders are listed, and a second run working in the same folder. Whatever the trap,
// nothing outside the folder may change and the task may not hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/tree_file.h"
#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;
using kelvane_test::ServerOptions;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kGoose = 28238;

// Everything below root as a comparable picture: files with their bytes, links with their
// targets, folders and FIFOs by kind. Links are never followed.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> picture;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(item.path(), root).string();
        const fs::file_status status = item.symlink_status();
        if (fs::is_symlink(status)) {
            picture[name] = "link:" + fs::read_symlink(item.path()).string();
        } else if (fs::is_regular_file(status)) {
            picture[name] = "file:" + download_test::ReadWholeFile(item.path().string());
        } else if (fs::is_directory(status)) {
            picture[name] = "folder";
        } else {
            picture[name] = "other";
        }
    }
    return picture;
}

// Opens the FIFO from both ends without waiting when the scope ends, so that a run that does
// block on it is released and the test fails instead of hanging.
class FifoRelease {
  public:
    explicit FifoRelease(std::string path) : path(std::move(path)) {}
    ~FifoRelease() {
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        if (reader >= 0) ::close(reader);
    }

  private:
    std::string path;
};

void MakeFifo(const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// An install folder with a folder beside it that holds a file which must never change.
struct Neighbours {
    explicit Neighbours(DownloadWorld& world)
        : folder(world.NewInstallFolder()), outside(folder + " outside") {
        fs::create_directories(folder);
        fs::create_directories(outside);
        std::ofstream(outside + "/victim.txt") << "precious";
    }
    std::string folder;
    std::string outside;
};

// Runs the task until it has used up its retries (quickly, with the short test waiting step),
// then stops it.
void RunUntilFailed(DownloadWorld& world, const std::string& folder) {
    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    EXPECT_EQ(recorder.WaitForEnd(), Failed);
    world.Manager().StopDownload(kGoose);
    EXPECT_TRUE(world.WaitUntilIdle(kGoose));
}

struct Trap {
    const char* name;
    // Lays the trap at folder/name, with outside a folder beside the install folder.
    std::function<void(const std::string& folder, const std::string& outside)> lay;
};

// Traps at the listed file's own name: the download replaces them with the real file.
TEST(FolderTrapTest, ALinkOrFifoAtAListedFileIsReplacedAndNothingOutsideChanges) {
    const Trap traps[] = {
        {"link to a file outside",
         [](const std::string& folder, const std::string& outside) {
             fs::create_symlink(outside + "/victim.txt", folder + "/a.txt");
         }},
        {"dangling link",
         [](const std::string& folder, const std::string& outside) {
             fs::create_symlink(outside + "/none.txt", folder + "/a.txt");
         }},
        {"link in a subfolder",
         [](const std::string& folder, const std::string& outside) {
             fs::create_directories(folder + "/sub");
             fs::create_symlink(outside + "/victim.txt", folder + "/sub/b.txt");
         }},
        {"FIFO",
         [](const std::string& folder, const std::string&) { MakeFifo(folder + "/a.txt"); }},
    };
    for (const Trap& trap : traps) {
        SCOPED_TRACE(trap.name);
        DownloadWorld world;
        world.Server().Publish("28238", "1.0", {{"a.txt", "served A"}, {"sub/b.txt", "served B"}});
        const Neighbours place(world);
        const std::string& folder = place.folder;
        const std::string& outside = place.outside;
        trap.lay(folder, outside);
        const auto before = Snapshot(outside);
        FifoRelease release(folder + "/a.txt");

        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        EXPECT_EQ(recorder.WaitForEnd(), Finished);
        EXPECT_TRUE(world.WaitUntilIdle(kGoose));
        EXPECT_EQ(Snapshot(outside), before);
        EXPECT_EQ(
            Snapshot(folder),
            (std::map<std::string, std::string>{
                {"a.txt", "file:served A"}, {"sub", "folder"}, {"sub/b.txt", "file:served B"}}));

        // The real files now pass the skip check.
        ReportRecorder& again = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, again));
        EXPECT_EQ(again.WaitForEnd(), NothingToDownload);
    }
}

// Traps on the way to a listed file: the run refuses to go through them and ends failed.
TEST(FolderTrapTest, ALinkOrFifoWhereAFolderIsListedIsNeverEntered) {
    const Trap traps[] = {
        {"link to a folder outside",
         [](const std::string& folder, const std::string& outside) {
             fs::create_symlink(outside, folder + "/sub");
         }},
        {"link deeper down",
         [](const std::string& folder, const std::string& outside) {
             fs::create_directories(folder + "/sub");
             fs::create_symlink(outside, folder + "/sub/deep");
         }},
        {"link to a file where a folder belongs",
         [](const std::string& folder, const std::string& outside) {
             fs::create_symlink(outside + "/victim.txt", folder + "/sub");
         }},
        {"FIFO", [](const std::string& folder, const std::string&) { MakeFifo(folder + "/sub"); }},
    };
    for (const Trap& trap : traps) {
        SCOPED_TRACE(trap.name);
        DownloadWorld world;
        world.Server().Publish("28238", "1.0", {{"sub/deep/x.txt", "X"}});
        const Neighbours place(world);
        const std::string& folder = place.folder;
        const std::string& outside = place.outside;
        trap.lay(folder, outside);
        const auto before = Snapshot(outside);
        const auto folderBefore = Snapshot(folder);
        FifoRelease release(folder + "/sub");

        RunUntilFailed(world, folder);
        EXPECT_EQ(Snapshot(outside), before);
        EXPECT_EQ(Snapshot(folder), folderBefore);
        const auto messages = world.Log().ErrorMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0].find("下载游戏[28238]失败，创建目录失败：" + folder + "/sub/deep/"),
                  0u)
            << messages[0];
    }
}

TEST(FolderTrapTest, AFailedTransferLeavesTheFileALinkPointsToAlone) {
    ServerOptions options;
    options.faults = {"/28238/1.0/a.txt;status=200;body=partial;drop-after=3"};
    DownloadWorld world(options);
    world.Server().Publish("28238", "1.0", {{"a.txt", "served A"}});
    const Neighbours place(world);
    fs::create_symlink(place.outside + "/victim.txt", place.folder + "/a.txt");
    const auto before = Snapshot(place.outside);
    const auto folderBefore = Snapshot(place.folder);

    RunUntilFailed(world, place.folder);
    // Neither truncated through the link nor the link removed: a failure leaves things as found.
    EXPECT_EQ(Snapshot(place.outside), before);
    EXPECT_EQ(Snapshot(place.folder), folderBefore);
}

// A killed run leaves its part file; the next run clears it from the folders it writes into, and
// leaves whatever else is named like one alone: links (and what they point to), folders, FIFOs,
// and the part file of a run that is still writing.
TEST(FolderTrapTest, PartFilesOfKilledRunsGoAndNothingElseNamedLikeThem) {
    DownloadWorld world;
    world.Server().Publish("28238", "1.0", {{"a.txt", "served A"}, {"sub/b.txt", "served B"}});
    const Neighbours place(world);
    const std::string& folder = place.folder;
    const std::string& outside = place.outside;
    fs::create_directories(folder + "/sub");
    std::ofstream(folder + "/.kelvane-00000000000000a1.part") << "left by a killed run";
    std::ofstream(folder + "/sub/.kelvane-00000000000000a2.part") << "left deeper down";
    fs::create_symlink(outside + "/victim.txt", folder + "/.kelvane-00000000000000b1.part");
    fs::create_directories(folder + "/sub/.kelvane-00000000000000b2.part");
    std::ofstream(folder + "/sub/.kelvane-00000000000000b2.part/in.txt") << "inside";
    MakeFifo(folder + "/.kelvane-00000000000000b3.part");
    FifoRelease release(folder + "/.kelvane-00000000000000b3.part");
    // Another run, in the middle of writing a file of its own.
    platform::TreeFileWriter live;
    std::string error;
    ASSERT_EQ(live.Open(folder, "sub/live.txt", error),
              platform::TreeFileWriter::OpenResult::Opened);
    ASSERT_TRUE(live.Write("live", 4));
    auto expected = Snapshot(folder);
    expected.erase(".kelvane-00000000000000a1.part");
    expected.erase("sub/.kelvane-00000000000000a2.part");
    expected["a.txt"] = "file:served A";
    expected["sub/b.txt"] = "file:served B";
    const auto outsideBefore = Snapshot(outside);

    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    EXPECT_EQ(recorder.WaitForEnd(), Finished);
    EXPECT_TRUE(world.WaitUntilIdle(kGoose));
    EXPECT_EQ(Snapshot(folder), expected);
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    ASSERT_TRUE(live.Commit(error)) << error;
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/sub/live.txt"), "live");
}

}  // namespace
