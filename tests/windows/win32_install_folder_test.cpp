// Whole downloads on Windows into install folders that hold what the file list does not expect,
// and from file lists whose names Windows reads as devices, streams or other names. Whatever
// stands in the way stays as it was, and nothing is written but the files the list names.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "download/download_fixture.h"
#include "download/install_record.h"
#include "platform/file_tree.h"
#include "platform/text.h"
#include "windows/wide_path.h"

using download_test::DownloadWorld;
using download_test::PathOf;
using download_test::ReportRecorder;
namespace fs = std::filesystem;
using win_test::Utf8;

namespace {

constexpr int32_t kGoose = 28238;

// Everything below root: folders, and files with their bytes and the read-only attribute.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> picture;
    for (const auto& item : fs::recursive_directory_iterator(PathOf(root))) {
        std::string name = Utf8(fs::relative(item.path(), PathOf(root)));
        for (char& c : name) c = c == '\\' ? '/' : c;
        const DWORD attributes = ::GetFileAttributesW(item.path().c_str());
        std::string& entry = picture[name];
        entry = item.is_directory() ? "folder"
                                    : "file:" + download_test::ReadWholeFile(Utf8(item.path()));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            entry += " (read-only)";
        }
    }
    return picture;
}

void WriteFile(const std::string& path, const std::string& bytes, bool readOnly) {
    std::ofstream(PathOf(path), std::ios::binary) << bytes;
    if (readOnly) {
        ASSERT_TRUE(::SetFileAttributesW(PathOf(path).c_str(), FILE_ATTRIBUTE_READONLY));
    }
}

// Every listed file is served with the same body, whatever its name: the content folder on this
// side could not even hold a file called CON.
struct ListWorld {
    explicit ListWorld(const std::string& list)
        : world([] {
              kelvane_test::ServerOptions options;
              options.faults = {"/28238/1.0/*;body=served"};
              return options;
          }()),
          folder(world.NewInstallFolder()) {
        world.Server().WriteContentFile("version/28238.txt", "1.0");
        world.Server().WriteContentFile("28238/1.0.json", list);
        fs::create_directories(PathOf(folder));
    }
    // Runs the task to its end, then stops it and waits until it has left.
    int32_t Run() {
        ReportRecorder& recorder = world.NewRecorder();
        EXPECT_TRUE(world.Start(kGoose, folder, recorder));
        const int32_t end = recorder.WaitForEnd(std::chrono::seconds(60));
        world.Manager().StopDownload(kGoose);
        EXPECT_TRUE(world.WaitUntilIdle(kGoose));
        return end;
    }
    DownloadWorld world;
    std::string folder;
};

TEST(Win32InstallFolderTest, WhatStandsWhereTheListWantsAFolderOrAFileStays) {
    struct Case {
        const char* name;
        std::string list;
        std::function<void(const std::string& folder)> lay;
        std::string message;  // the first error logged starts with it and the folder
        std::string where;    // what follows the folder in it
    };
    const Case cases[] = {
        {"a read-only file where a folder belongs", R"({"files": [{"path": "sub/x.txt"}]})",
         [](const std::string& folder) { WriteFile(folder + "/sub", "keep", true); },
         "下载游戏[28238]失败，创建目录失败：", "/sub/"},
        {"a file where a folder belongs", R"({"files": [{"path": "sub/deep/x.txt"}]})",
         [](const std::string& folder) {
             fs::create_directories(PathOf(folder + "/sub"));
             WriteFile(folder + "/sub/deep", "keep", false);
         },
         "下载游戏[28238]失败，创建目录失败：", "/sub/deep/"},
        {"a folder where a file belongs", R"({"files": [{"path": "a.txt"}]})",
         [](const std::string& folder) {
             fs::create_directories(PathOf(folder + "/a.txt"));
             WriteFile(folder + "/a.txt/inner.txt", "keep", true);
         },
         "下载游戏[28238]失败, 下载文件失败：", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld place(c.list);
        c.lay(place.folder);
        const auto before = Snapshot(place.folder);
        EXPECT_EQ(place.Run(), Failed);
        EXPECT_EQ(Snapshot(place.folder), before);
        const auto messages = place.world.Log().ErrorMessages();
        ASSERT_FALSE(messages.empty());
        const std::string expected =
            c.where.empty() ? c.message : c.message + place.folder + c.where;
        EXPECT_EQ(messages[0].rfind(expected, 0), 0u) << messages[0];
    }
}

TEST(Win32InstallFolderTest, AReadOnlyFileAtAListedNameIsReplaced) {
    ListWorld place(R"({"files": [{"path": "a.txt", "file_size": 6}]})");
    WriteFile(place.folder + "/a.txt", "old", true);
    EXPECT_EQ(place.Run(), Finished);
    EXPECT_EQ(Snapshot(place.folder),
              (std::map<std::string, std::string>{{"a.txt", "file:served"}}));
}

TEST(Win32InstallFolderTest, NamesWindowsReadsAsDevicesStreamsOrOtherNamesWriteNothing) {
    for (const char* name : {"CON", "sub/nul.txt", "sub/COM1", "LPT1.log", "a.txt.", "a.txt ",
                             "ok.txt:evil", "ok.txt::$DATA", "sub\\\\..\\\\..\\\\up.txt"}) {
        SCOPED_TRACE(name);
        ListWorld place(R"({"files": [{"path": "ok.txt"}, {"path": ")" + std::string(name) +
                        R"("}]})");
        EXPECT_EQ(place.Run(), Failed);
        // The listed file before it may have landed; nothing else did, not even a folder.
        auto picture = Snapshot(place.folder);
        picture.erase("ok.txt");
        EXPECT_TRUE(picture.empty()) << picture.begin()->first;
        EXPECT_FALSE(fs::exists(PathOf(place.folder + "/../up.txt")));
        EXPECT_FALSE(place.world.Log().ErrorMessages().empty());
    }
}

// What the install button does with a folder such as "...\newA\newB\con\Steam": it makes the
// folders it can, Windows refuses the device name, and the folders made for it go again.
TEST(Win32InstallFolderTest, FoldersMadeForAFolderWindowsRefusesGoAgain) {
    DownloadWorld world;
    const std::string base = world.NewInstallFolder();
    fs::create_directories(PathOf(base));
    CInstallRecord made;
    std::string error;
    EXPECT_FALSE(platform::CreateFolderTree(base + "\\newA\\newB\\con\\Steam", error, &made));
    EXPECT_EQ(made.FolderCount(), 2u);
    made.RemoveRecorded();
    EXPECT_TRUE(fs::is_empty(PathOf(base)));
}

}  // namespace
