// A listed file whose path the system cannot take fails the attempt with a message naming it;
// nothing is written for it, not under a shortened name, not even a folder on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "download/content_path.h"
#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::PathOf;
using download_test::ReportRecorder;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kGoose = 28238;

std::string Repeat(const std::string& part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += (i == 0 ? "" : "/") + part;
    return out;
}

TEST(PathLimitTest, AListedPathLongerThanTheSystemTakesFailsNamingIt) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        // One name longer than any file system here keeps (255).
        {"a name of 256", "sub/" + std::string(252, 'n') + ".txt"},
        // A whole path longer than any system here takes (Windows 259, POSIX 4095).
        {"a path of 5000", Repeat(std::string(240, 'd'), 20) + "/f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvane_test::ServerOptions options;
        options.faults = {"/28238/1.0/*;body=served"};
        DownloadWorld world(options);
        world.Server().WriteContentFile("version/28238.txt", "1.0");
        world.Server().WriteContentFile(
            "28238/1.0.json", R"({"files": [{"path": "ok.txt"}, {"path": ")" + c.path + R"("}]})");
        const std::string folder = world.NewInstallFolder();

        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        EXPECT_EQ(recorder.WaitForEnd(std::chrono::seconds(60)), Failed);
        world.Manager().StopDownload(kGoose);
        EXPECT_TRUE(world.WaitUntilIdle(kGoose));

        std::map<std::string, bool> left;
        for (const auto& item : fs::directory_iterator(PathOf(folder))) {
            const std::u8string name = item.path().filename().u8string();
            left[std::string(name.begin(), name.end())] = item.is_directory();
        }
        EXPECT_EQ(left, (std::map<std::string, bool>{{"ok.txt", false}}));
        const std::vector<std::string> messages = world.Log().ErrorMessages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0],
                  "下载游戏[28238]失败，文件路径过长：" + MakeLocalPath(folder, c.path));
        const std::string unplaceable = "/28238/1.0/" + c.path.substr(0, c.path.find('/'));
        for (const auto& entry : world.SettledLog()) {
            EXPECT_EQ(download_test::ContentPathOf(entry.path).rfind(unplaceable, 0),
                      std::string::npos)
                << "asked for a file it cannot place";
        }
    }
}

}  // namespace
