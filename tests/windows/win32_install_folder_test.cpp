// Whole downloads on Windows into install folders that hold what the file list does not expect,
// and from file lists whose names Windows reads as devices, streams or other names. Whatever
// stands in the way stays as it was, and nothing is written but the files the list names.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "download/content_path.h"
#include "download/install_record.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "tests/download/download_fixture.h"
#include "tests/windows/wide_path.h"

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
                             "ok.txt:evil", "ok.txt::$DATA", "sub\\\\..\\\\..\\\\up.txt",
                             "COM\u00B9", "sub/lpt\u00B2.txt", "Com\u00B3.log", "sub./x.txt"}) {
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

std::string Crc(const std::string& bytes) {
    char text[9];
    std::snprintf(
        text, sizeof text, "%08lx",
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    return text;
}

// Entries Windows reads as one file are one entry, the last listed one: the install leaves its
// bytes, and a second run finds nothing to fetch instead of flipping the file back and forth.
TEST(Win32InstallFolderTest, NamesOfOneFileAreOneEntryAndTheLastListedStays) {
    struct Case {
        const char* name;
        // Made before the first run; its short name stands for "@" in the list.
        const wchar_t* folder;
        std::vector<std::pair<std::string, std::string>> listed;  // in list order
        std::string file;  // where the bytes of the last entry land
    };
    const std::string big(128, 'a'), small(64, 'b');
    const Case cases[] = {
        {"case", nullptr, {{"Bin/a.dll", big}, {"bin/A.DLL", small}}, "Bin/a.dll"},
        {"a short name, then the long one",
         L"Long Folder Name",
         {{"@/x.dll", big}, {"Long Folder Name/x.dll", small}},
         "Long Folder Name/x.dll"},
        {"the long name, then a short one",
         L"Long Folder Name",
         {{"Long Folder Name/x.dll", big}, {"@/x.dll", small}},
         "Long Folder Name/x.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Short names first, which need the folder made below; every listed name's bytes come
        // from the server's answer for that name (the content folder on this side would fold
        // the names itself).
        kelvane_test::ServerOptions options;
        DownloadWorld probe;
        const std::string folder = probe.NewInstallFolder();
        fs::create_directories(PathOf(folder));
        std::string alias;
        if (c.folder != nullptr) {
            const fs::path made = PathOf(folder) / c.folder;
            fs::create_directories(made);
            wchar_t shortPath[MAX_PATH] = {};
            ASSERT_GT(::GetShortPathNameW(made.c_str(), shortPath, MAX_PATH), 0u);
            alias = Utf8(fs::path(shortPath).filename());
            ASSERT_NE(alias.find('~'), std::string::npos) << alias;
        }
        std::string list = R"({"files": [)";
        for (const auto& [listedPath, bytes] : c.listed) {
            std::string path = listedPath;
            if (path[0] == '@') path = alias + path.substr(1);
            std::string wire = path;
            ReplaceAll(wire, " ", "%20");
            options.faults.push_back("/28238/1.0/" + wire + ";body=" + bytes);
            list += (list.back() == '[' ? "" : ", ") + std::string(R"({"path": ")") + path +
                    R"(", "file_size": )" + std::to_string(bytes.size()) + R"(, "crc": ")" +
                    Crc(bytes) + R"("})";
        }
        DownloadWorld world(options);
        world.Server().WriteContentFile("version/28238.txt", "1.0");
        world.Server().WriteContentFile("28238/1.0.json", list + "]}");
        for (const int32_t expected : {Finished, NothingToDownload, NothingToDownload}) {
            ReportRecorder& recorder = world.NewRecorder();
            ASSERT_TRUE(world.Start(kGoose, folder, recorder));
            const int32_t end = recorder.WaitForEnd(std::chrono::seconds(60));
            world.Manager().StopDownload(kGoose);
            ASSERT_TRUE(world.WaitUntilIdle(kGoose));
            const auto messages = world.Log().ErrorMessages();
            ASSERT_EQ(end, expected) << (messages.empty() ? "" : messages.back());
            EXPECT_EQ(download_test::ReadWholeFile(folder + "/" + c.file), c.listed.back().second);
        }
    }
}

// Two content ids of one game naming one file: the later id's entry is the one that stays.
TEST(Win32InstallFolderTest, TwoContentIdsNamingOneFileInCaseOnlySettle) {
    DownloadWorld world;
    world.Server().Publish("24197", "1.0", {{"a.txt", std::string(128, 'a')}});
    world.Server().Publish("332904061", "1.0", {{"A.TXT", std::string(64, 'b')}});
    const std::string folder = world.NewInstallFolder();
    for (const int32_t expected : {Finished, NothingToDownload, NothingToDownload}) {
        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(24197, folder, recorder));
        EXPECT_EQ(recorder.WaitForEnd(std::chrono::seconds(60)), expected);
        ASSERT_TRUE(world.WaitUntilIdle(24197));
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/a.txt"), std::string(64, 'b'));
    }
}

// An install folder whose name ends in a dot or a space is one Windows reads as another ("x." as
// "x"): refused, and nothing is made under either name.
TEST(Win32InstallFolderTest, AnInstallFolderEndingInADotOrASpaceIsRefused) {
    for (const char* ending : {".", " ", ". "}) {
        SCOPED_TRACE(std::string("\"") + ending + "\"");
        DownloadWorld world;
        world.Server().Publish("28238", "1.0", {{"a.txt", "A"}});
        const std::string base = world.NewInstallFolder();
        fs::create_directories(PathOf(base));
        const std::string folder = base + "/game" + ending;
        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        const int32_t end = recorder.WaitForEnd(std::chrono::seconds(60));
        world.Manager().StopDownload(kGoose);
        ASSERT_TRUE(world.WaitUntilIdle(kGoose));
        EXPECT_EQ(end, Failed);
        EXPECT_TRUE(fs::is_empty(PathOf(base)));
        const auto messages = world.Log().ErrorMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0].rfind("下载游戏[28238]失败，创建目录失败：", 0), 0u) << messages[0];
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
