// Servers whose bodies do not match the file list: cut short, longer than listed, without a
// length, or without end. Only a body of the listed size may become an installed file, and
// progress never leaves 0..1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;
using kelvane_test::ServerOptions;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kGoose = 28238;

void ExpectProgressWithinTheWhole(const ReportRecorder& recorder) {
    for (const auto& r : recorder.Reports()) {
        if (r.status != Downloading) continue;
        EXPECT_LE(r.downloadedBytes, r.totalBytes);
        EXPECT_GE(r.progress, 0.0);
        EXPECT_LE(r.progress, 1.0);
    }
}

TEST(BodySizeTest, OnlyABodyOfTheListedSizeIsInstalled) {
    struct Case {
        const char* name;
        size_t served;                 // bytes of the file on the server
        std::optional<size_t> listed;  // "file_size" in the list; none: the member is missing
        std::string fault;             // rule for the file's path, if any
        int32_t end;
        // What the failure says was received, when the body's size was the fault: the message
        // names the file and both sizes, so that a publisher can mend the list.
        const char* received = nullptr;
    };
    const Case cases[] = {
        {"exact size", 1000, 1000, "", Finished},
        {"exact size without a length", 1000, 1000, "no-length", Finished},
        {"closed early without a length", 1000, 1000, "no-length;drop-after=400", Failed, "400"},
        // libcurl sees the declared length unmet and says so itself.
        {"closed early with a length", 1000, 1000, "drop-after=400", Failed},
        {"shorter than listed", 1000, 2000, "", Failed, "1000"},
        {"longer than listed", 1000, 400, "", Failed, "at least "},
        {"1 MiB past the listed size", 1000, 1000, "extra-bytes=1048576", Failed, "at least "},
        {"1 MiB past it without a length", 1000, 1000, "no-length;extra-bytes=1048576", Failed,
         "at least "},
        // A size of 0 is a size left out, like a missing one.
        {"a listed size of 0 takes any body", 5, 0, "", Finished},
        {"a listed size of 0 takes a body without a length", 3000, 0, "no-length", Finished},
        {"no listed size takes any body", 3000, std::nullopt, "no-length", Finished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        if (!c.fault.empty()) options.faults = {"/28238/1.0/a.bin;" + c.fault};
        DownloadWorld world(options);
        const std::string body(c.served, 'b');
        world.Server().WriteContentFile("version/28238.txt", "1.0");
        world.Server().WriteContentFile("28238/1.0/ok.bin", "fine");
        world.Server().WriteContentFile("28238/1.0/a.bin", body);
        const std::string size =
            c.listed ? ", \"file_size\": " + std::to_string(*c.listed) : std::string();
        world.Server().WriteContentFile(
            "28238/1.0.json",
            R"({"files": [{"path": "ok.bin", "file_size": 4}, {"path": "a.bin")" + size + "}]}");

        const std::string folder = world.NewInstallFolder();
        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        EXPECT_EQ(recorder.WaitForEnd(), c.end);
        world.Manager().StopDownload(kGoose);
        EXPECT_TRUE(world.WaitUntilIdle(kGoose));
        ExpectProgressWithinTheWhole(recorder);

        // The file before it is kept; the bad body leaves nothing, not even a part file.
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/ok.bin"), "fine");
        const size_t entries = static_cast<size_t>(std::distance(
            fs::directory_iterator(download_test::PathOf(folder)), fs::directory_iterator()));
        if (c.end == Finished) {
            EXPECT_EQ(download_test::ReadWholeFile(folder + "/a.bin"), body);
            EXPECT_EQ(entries, 2u);
        } else {
            EXPECT_FALSE(download_test::FileExists(folder + "/a.bin"));
            EXPECT_EQ(entries, 1u);
            const auto messages = world.Log().ErrorMessages();
            ASSERT_FALSE(messages.empty());
            EXPECT_NE(messages[0].find("下载文件失败："), std::string::npos) << messages[0];
            if (c.received != nullptr) {
                const std::string start =
                    std::string("，错误信息：[\"a.bin\" of content 28238 version 1.0: ") +
                    c.received;
                const std::string end =
                    " bytes received, " + std::to_string(*c.listed) + " listed]";
                EXPECT_NE(messages[0].find(start), std::string::npos) << messages[0];
                EXPECT_EQ(messages[0].substr(messages[0].size() -
                                             std::min(messages[0].size(), end.size())),
                          end);
            }
        }
    }
}

// An error page is no body of the file, however long: the failure tells the status, not a size
// that would send a publisher to mend a list that is right.
TEST(BodySizeTest, AnErrorPageIsNoBodyOfTheFile) {
    const std::string page(5000, 'e');
    struct Case {
        const char* name;
        std::string fault;
        const char* text;
    } cases[] = {
        {"404 page", "status=404;body=" + page, "[404:Not Found]"},
        {"503 page without a length", "status=503;no-length;body=" + page,
         "[503:Service Unavailable]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        options.faults = {"/28238/1.0/a.bin;" + c.fault};
        DownloadWorld world(options);
        world.Server().Publish("28238", "1.0", {{"a.bin", "four"}});
        const std::string folder = world.NewInstallFolder();
        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        EXPECT_EQ(recorder.WaitForEnd(), Failed);
        world.Manager().StopDownload(kGoose);
        EXPECT_TRUE(world.WaitUntilIdle(kGoose));
        EXPECT_TRUE(fs::is_empty(download_test::PathOf(folder)));
        const auto messages = world.Log().ErrorMessages();
        ASSERT_FALSE(messages.empty());
        const std::string end = std::string("，错误信息：") + c.text;
        EXPECT_EQ(messages[0].substr(messages[0].size() - std::min(messages[0].size(), end.size())),
                  end);
    }
}

// A body without end is cut off at the listed size: the disk never receives more, and the
// attempt ends at once instead of when the disk is full.
TEST(BodySizeTest, AnEndlessBodyIsCutOffAtTheListedSize) {
    ServerOptions options;
    options.faults = {"/28238/1.0/a.bin;no-length;extra-bytes=1000000000000"};
    DownloadWorld world(options);
    world.Server().Publish("28238", "1.0", {{"a.bin", std::string(1000, 'e')}});
    const std::string folder = world.NewInstallFolder();
    ReportRecorder& recorder = world.NewRecorder();
    recorder.SetHook([&](const GameDownloadProgressInfo& r) {
        // Checked while the transfer runs: the part file never holds more than listed.
        if (r.status != Downloading || !fs::exists(download_test::PathOf(folder))) return;
        for (const auto& item : fs::directory_iterator(download_test::PathOf(folder))) {
            std::error_code ec;
            const auto size = fs::file_size(item.path(), ec);
            if (!ec) {
                EXPECT_LE(size, 1000u);
            }
        }
    });
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    EXPECT_EQ(recorder.WaitForEnd(), Failed);
    world.Manager().StopDownload(kGoose);
    EXPECT_TRUE(world.WaitUntilIdle(kGoose));
    ExpectProgressWithinTheWhole(recorder);
    EXPECT_TRUE(fs::is_empty(download_test::PathOf(folder)));
    const auto messages = world.Log().ErrorMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("[\"a.bin\" of content 28238 version 1.0: at least "),
              std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find(" bytes received, 1000 listed]"), std::string::npos) << messages[0];
}

}  // namespace
