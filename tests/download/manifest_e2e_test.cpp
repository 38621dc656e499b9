// Version files and file lists as the content server sends them, read through whole download
// tasks, with the failure messages read word for word from the debug log.
#include <gtest/gtest.h>

#include <thread>

#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;

namespace {

constexpr int32_t kGoose = 28238;

// The full URL of the first logged request whose content path is contentPath.
std::string RequestedUrl(DownloadWorld& world, const std::string& contentPath) {
    // Entries are matched by content path alone, but the URL is built from the whole logged path,
    // because the failure messages hold the URL as it was sent.
    for (const auto& entry : world.SettledLog()) {
        if (download_test::ContentPathOf(entry.path) == contentPath) {
            return world.Server().BaseUrl() + entry.path;
        }
    }
    // Compared with a whole message, this text fails the test and names the request that never
    // came.
    return "(not requested: " + contentPath + ")";
}

// Runs the task until its first failure has been logged, then stops it.
std::vector<std::string> FirstAttemptMessages(DownloadWorld& world) {
    ReportRecorder& recorder = world.NewRecorder();
    EXPECT_TRUE(world.Start(kGoose, world.NewInstallFolder(), recorder));
    // The task runs on its own, so the log is polled. After ten seconds without an error the loop
    // gives up and the result is empty, which the callers' size check reports.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (world.Log().ErrorMessages().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    world.Manager().StopDownload(kGoose);
    EXPECT_EQ(recorder.WaitForEnd(), Stopped);
    // No attempt got as far as a usable list, so preparing must never have been reported.
    EXPECT_EQ(recorder.Count(Preparing), 0u);
    auto messages = world.Log().ErrorMessages();
    // Further attempts may have failed before the stop took hold; only the first message is
    // compared.
    if (!messages.empty()) messages.resize(1);
    return messages;
}

TEST(ManifestTest, WhiteSpaceAroundTheVersionIsStrippedEverywhereItIsUsed) {
    DownloadWorld world;
    world.Server().Publish("28238", "7.1", {{"a.txt", "A"}});
    // Written after Publish, so the padded text is the version the task reads. Unstripped, it
    // would lead to a list path that was never published, and the task could not finish.
    world.Server().WriteContentFile("version/28238.txt", " \t7.1\r\n");
    ReportRecorder& recorder = world.NewRecorder();
    const std::string folder = world.NewInstallFolder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    ASSERT_EQ(recorder.WaitForEnd(), Finished);
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/a.txt"), "A");
    EXPECT_NE(RequestedUrl(world, "/28238/7.1.json").find("/28238/7.1.json"), std::string::npos);
    EXPECT_NE(RequestedUrl(world, "/28238/7.1/a.txt").find("/28238/7.1/a.txt"), std::string::npos);
}

TEST(ManifestTest, VersionFailuresAreLoggedWithTheRequestedUrl) {
    struct Case {
        const char* name;
        const char* versionBody;  // null: no version file at all
        const char* errorSuffix;
    };
    // A blank version file is delivered without an HTTP error, so its message ends at the URL; a
    // file that is not there adds the 404 status and its text.
    const Case cases[] = {
        {"only white space", " \r\n\t ", ""},
        {"not published", nullptr, "，错误信息：[404:Not Found]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadWorld world;
        if (c.versionBody != nullptr) {
            world.Server().WriteContentFile("version/28238.txt", c.versionBody);
        }
        const auto messages = FirstAttemptMessages(world);
        // Must stop the test here, as messages[0] does not exist when nothing was logged.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "下载游戏[28238]失败, 获取接口数据失败：" +
                                   RequestedUrl(world, "/version/28238.txt") + c.errorSuffix);
    }
}

TEST(ManifestTest, MissingFileListIsLoggedWithItsUrl) {
    DownloadWorld world;
    world.Server().WriteContentFile("version/28238.txt", "3.0\n");
    const auto messages = FirstAttemptMessages(world);
    ASSERT_EQ(messages.size(), 1u);
    // RequestedUrl reads the request log, so it can only be asked after the task has run. The path
    // holds "3.0" without the line break of the version file.
    EXPECT_EQ(messages[0], "下载游戏[28238]失败, 获取接口数据失败：" +
                               RequestedUrl(world, "/28238/3.0.json") +
                               "，错误信息：[404:Not Found]");
}

TEST(ManifestTest, UnusableFileListsAreLoggedAsUnparsable) {
    // Each list is served normally, so only its content can fail. In the second, the size "12"
    // given as a string spoils the sound entry before it; the last two paths climb out of the
    // install folder, one behind a leading slash.
    const char* lists[] = {
        R"({"files": []})",
        R"({"files": [{"path": "a.txt", "file_size": 1, "crc": "00000000"},
                      {"path": "b.txt", "file_size": "12", "crc": "00000000"}]})",
        R"([{"path": "a.txt", "file_size": 1}])",
        R"({"files": [{"path": "../../outside.txt", "file_size": 1}]})",
        R"({"files": [{"path": "/../outside.txt", "file_size": 1}]})",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        DownloadWorld world;
        world.Server().WriteContentFile("version/28238.txt", "1.0");
        world.Server().WriteContentFile("28238/1.0.json", list);
        const auto messages = FirstAttemptMessages(world);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "下载游戏[28238]失败，无法解析游戏文件的CRC和路径配置数据");
    }
}

TEST(ManifestTest, PercentSignsInUrlsAreLoggedAsTheyAre) {
    DownloadWorld world;
    // A version with "%" makes every URL of the task hold "%s" and "%25", sent as they are.
    world.Server().WriteContentFile("version/28238.txt", "1%s%25");
    const auto messages = FirstAttemptMessages(world);
    ASSERT_EQ(messages.size(), 1u);
    const std::string url = RequestedUrl(world, "/28238/1%s%25.json");
    // Used as a format string, the URL would lose its "%s"; unescaped, "%25" would shrink to "%".
    // The exact comparison rules out both.
    EXPECT_EQ(messages[0],
              "下载游戏[28238]失败, 获取接口数据失败：" + url + "，错误信息：[404:Not Found]");
}

}  // namespace
