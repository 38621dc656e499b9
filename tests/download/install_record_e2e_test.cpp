// A download stopped half-way, then taken back as the window's stop takes it back: only what the
// install made goes. Whatever the folder held before stays, the user's own Steam tree and a file
// under a name the list gives included, and so does a file of the install's that was made
// read-only since.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "download/install_record.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::PathOf;
using download_test::ReportRecorder;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kGoose = 28238;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Everything below root: folders, and files with their bytes and whether they are read-only.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> picture;
    if (!fs::exists(PathOf(root))) return picture;
    for (const auto& item : fs::recursive_directory_iterator(PathOf(root))) {
        std::string& entry = picture[Utf8(item.path().lexically_relative(PathOf(root)))];
        if (item.is_directory()) {
            entry = "folder";
            continue;
        }
        entry = "file:" + download_test::ReadWholeFile(Utf8(item.path()));
        if ((item.status().permissions() & fs::perms::owner_write) == fs::perms::none)
            entry += " (read-only)";
    }
    return picture;
}

void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(PathOf(path).parent_path());
    std::ofstream(PathOf(path), std::ios::binary) << bytes;
}

void SetWritable(const std::string& path, bool writable) {
    constexpr fs::perms kWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(PathOf(path), kWrite,
                    writable ? fs::perm_options::add : fs::perm_options::remove);
}

TEST(StoppedInstallTest, AStopTakesBackOnlyWhatTheInstallMade) {
    struct Case {
        const char* name;
        // What the install folder held before the install, relative path -> bytes; a path
        // ending in "/" is an empty folder. Nothing at all: the folder did not exist.
        std::map<std::string, std::string> before;
        // One of the install's files is made read-only before the stop.
        bool readOnly;
        // What is left once the stop has taken its part back.
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"a folder holding the user's own Steam",
         {{"Steam/steamapps/common/MyGame/save.dat", "my save"},
          {"Steam/Steam/userdata/mysave.dat", "mine"},
          {"Steam/listed.txt", "the user's own"},
          {"Steam/empty/", ""},
          {"notes.txt", "mine too"}},
         true,
         {{"Steam", "folder"},
          {"Steam/steamapps", "folder"},
          {"Steam/steamapps/common", "folder"},
          {"Steam/steamapps/common/MyGame", "folder"},
          {"Steam/steamapps/common/MyGame/save.dat", "file:my save"},
          {"Steam/Steam", "folder"},
          {"Steam/Steam/userdata", "folder"},
          {"Steam/Steam/userdata/mysave.dat", "file:mine"},
          // Replaced by the download, never made by it: the name was the user's.
          {"Steam/listed.txt", "file:served listed"},
          {"Steam/empty", "folder"},
          // The read-only file keeps the folder the install made for it.
          {"tarnic", "folder"},
          {"tarnic/kept.dll", "file:served kept (read-only)"},
          {"notes.txt", "file:mine too"}}},
        {"a folder the install made, with a file it keeps",
         {},
         true,
         {{"tarnic", "folder"}, {"tarnic/kept.dll", "file:served kept (read-only)"}}},
        {"a folder the install made and filled", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvane_test::ServerOptions options;
        // Keeps the last file in transfer while the test stops the task.
        options.faults = {"/28238/1.0/tarnic/zz-slow.bin;rate=2000"};
        DownloadWorld world(options);
        const std::map<std::string, std::string> served = {
            {"Steam/listed.txt", "served listed"}, {"Steam/Steam/bin/a.dll", "served A"},
            {"Steam/Steam/b.dll", "served B"},     {"Steam/new/deeper/c.dll", "served C"},
            {"tarnic/kept.dll", "served kept"},    {"tarnic/tarnic.exe", "served accelerator"}};
        world.Server().Publish("28238", "1.0", [&] {
            auto files = served;
            files["tarnic/zz-slow.bin"] = std::string(200000, 'z');
            return files;
        }());
        uint64_t beforeTheLast = 0;
        for (const auto& [path, bytes] : served) beforeTheLast += bytes.size();
        const std::string folder = world.NewInstallFolder();
        for (const auto& [path, bytes] : c.before) {
            if (path.back() == '/') {
                fs::create_directories(PathOf(folder + "/" + path));
            } else {
                Write(folder + "/" + path, bytes);
            }
        }

        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        // Every file but the last is in place, and the last one's body is arriving.
        ASSERT_TRUE(recorder.WaitForBytesBeyond(beforeTheLast));
        ASSERT_TRUE(download_test::FileExists(folder + "/tarnic/tarnic.exe"));
        if (c.readOnly) SetWritable(folder + "/tarnic/kept.dll", false);
        world.Manager().StopDownload(kGoose);
        ASSERT_EQ(recorder.WaitForEnd(), Stopped);

        CInstallRecord::ForFolder(platform::Utf8ToUtf16(folder))->RemoveRecorded();
        EXPECT_EQ(Snapshot(folder), c.after);
        EXPECT_EQ(fs::exists(PathOf(folder)), !c.after.empty());
        if (c.readOnly) SetWritable(folder + "/tarnic/kept.dll", true);
    }
}

}  // namespace
