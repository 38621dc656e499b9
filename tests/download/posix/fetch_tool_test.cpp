// kelvane-fetch as a user runs it: one line per report, exit status by how the download ended,
// Ctrl-C as a stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/registry.h"
#include "platform/text.h"
#include "tests/download/download_fixture.h"
#include "tests/platform/unnamed_files.h"
#include "tests/support_server/test_server.h"

extern char** environ;

namespace {

struct Child {
    pid_t pid = -1;
    std::string output;  // file receiving stdout
};

Child Launch(const std::vector<std::string>& args, const std::string& output,
             const std::string& workingFolder = "", const std::string& errors = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    Child child;
    child.output = output;
    if (posix_spawn(&child.pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int Wait(const Child& child) {
    int status = 0;
    if (child.pid < 0 || waitpid(child.pid, &status, 0) != child.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Like Wait, but a child that has not ended within the bound is killed and -2 returned, so a
// hang fails the test instead of holding it up.
int WaitAtMost(const Child& child, std::chrono::milliseconds bound) {
    if (child.pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits (at most 20 s) until the run reports bytes of the game's file arriving.
void WaitUntilFlowing(const Child& child) {
    const std::regex flowing("status Downloading game=28238 downloaded=[1-9]");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::regex_search(download_test::ReadWholeFile(child.output), flowing) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class FetchToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch = kelvane_test::MakeTempDir("kelvane-fetch-tool");
        // The tool's events go to a collector of this test's own, never into another test's.
        ::setenv("KELVANE_COLLECTOR_HOST", events.Host().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KELVANE_COLLECTOR_HOST");
        std::system(("rm -rf '" + scratch + "'").c_str());
    }
    download_test::Collector events;
    std::string Run(const std::vector<std::string>& args, int& exitStatus) {
        const Child child = Launch(args, scratch + "/out.txt");
        exitStatus = Wait(child);
        return download_test::ReadWholeFile(child.output);
    }
    const std::string tool = KELVANE_FETCH_PATH;
    std::string scratch;
};

TEST_F(FetchToolTest, ExitsZeroOnlyWhenTheGameIsInstalled) {
    kelvane_test::ContentServer server;
    server.ExportSettings();
    server.Publish("28238", "1.0", {{"a.txt", "A"}, {"sub/b b.txt", "B"}});
    const std::string folder = scratch + "/Goose 游戏";

    int status = -1;
    std::string out = Run({tool, "28238", folder}, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("status Preparing game=28238"), std::string::npos) << out;
    EXPECT_NE(out.find("status Finished game=28238 downloaded=0 total=0 progress=100.0000"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("speed game=28238 kb_per_s=0 seconds_left=-1"), std::string::npos) << out;
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/sub/b b.txt"), "B");

    out = Run({tool, "28238", folder}, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("status NothingToDownload game=28238"), std::string::npos) << out;

    for (const auto& args : std::vector<std::vector<std::string>>{
             {tool}, {tool, "28238"}, {tool, "12x", folder}, {tool, "28238", ""}}) {
        Run(args, status);
        EXPECT_EQ(status, 2) << args.size();
    }
}

// The engine reports every progress tick, also the many that bring nothing new while a file's
// answer keeps it waiting; the tool prints a status line only when it differs from the last.
TEST_F(FetchToolTest, ReportsThatRepeatTheLastOneMakeNoLine) {
    kelvane_test::ServerOptions options;
    options.faults = {"/28238/1.0/a.bin;delay-ms=2500", "/28238/1.0/b.bin;delay-ms=1500"};
    kelvane_test::ContentServer server(options);
    server.ExportSettings();
    server.Publish("28238", "1.0", {{"a.bin", "A"}, {"b.bin", std::string(1000, 'b')}});
    int status = -1;
    const std::string out = Run({tool, "28238", scratch + "/game"}, status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        if (line.rfind("status ", 0) == 0) lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "status Finished game=28238 downloaded=0 total=0 progress=100.0000 "
              "prepare=0.0000");
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]) << out;
    // The counts between the waits are there, each once.
    EXPECT_NE(out.find("status Downloading game=28238 downloaded=1 total=1001"), std::string::npos)
        << out;
    EXPECT_NE(out.find("status Downloading game=28238 downloaded=1001 total=1001"),
              std::string::npos)
        << out;
}

TEST_F(FetchToolTest, AFailedDownloadEndsWithTheEnginesReasonOnStandardError) {
    // The list names a file where the folder holds a folder: every attempt fails on it.
    kelvane_test::ContentServer server;
    server.ExportSettings();
    server.Publish("28238", "1.0", {{"a.txt", "A"}});
    const std::string folder = scratch + "/game";
    std::filesystem::create_directories(folder + "/a.txt/inner");
    const Child child =
        Launch({tool, "28238", folder}, scratch + "/out.txt", "", scratch + "/err.txt");
    EXPECT_EQ(WaitAtMost(child, std::chrono::seconds(90)), 1);
    const std::string out = download_test::ReadWholeFile(child.output);
    EXPECT_NE(out.find("status Failed game=28238"), std::string::npos) << out;
    // Standard error also carries the reporter's diagnostics here (the debugger stream of this
    // system); the tool's own lines are the ones it names itself in.
    std::vector<std::string> reasons;
    std::istringstream errors(download_test::ReadWholeFile(scratch + "/err.txt"));
    for (std::string line; std::getline(errors, line);) {
        if (line.rfind("kelvane-fetch: ", 0) == 0) reasons.push_back(line);
    }
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0].rfind("kelvane-fetch: 下载游戏[28238]失败, 下载文件失败：", 0), 0u)
        << reasons[0];
    EXPECT_NE(reasons[0].find("/28238/1.0/a.txt，错误信息：["), std::string::npos) << reasons[0];
}

TEST_F(FetchToolTest, CtrlCStopsTheDownloadAndWaitsForStopped) {
    kelvane_test::ServerOptions options;
    options.faults = {"/28238/1.0/big.bin;rate=50000"};
    kelvane_test::ContentServer server(options);
    server.ExportSettings();
    server.Publish("28238", "1.0", {{"big.bin", std::string(500000, 'x')}});
    const std::string folder = scratch + "/game";
    const Child child = Launch({tool, "28238", folder}, scratch + "/out.txt");
    ASSERT_GT(child.pid, 0);

    const std::regex flowing("status Downloading game=28238 downloaded=[1-9]");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::regex_search(download_test::ReadWholeFile(child.output), flowing) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child.pid, SIGINT);
    EXPECT_EQ(Wait(child), 130);
    const std::string out = download_test::ReadWholeFile(child.output);
    EXPECT_NE(out.find("status Stopped game=28238"), std::string::npos) << out;
    EXPECT_EQ(out.find("status Finished"), std::string::npos) << out;
    EXPECT_FALSE(download_test::FileExists(folder + "/big.bin"));
}

// Two runs install into one folder; one of them is stopped half-way. The stopped run removes
// only its own part file, so the other run's file is there when it reports success.
TEST_F(FetchToolTest, AStoppedRunLeavesTheFileOfAnotherRunInTheSameFolderAlone) {
    kelvane_test::ServerOptions options;
    options.faults = {"/28238/1.0/big.bin;rate=100000"};
    kelvane_test::ContentServer server(options);
    server.ExportSettings();
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    server.Publish("28238", "1.0", {{"big.bin", big}});
    const std::string folder = scratch + "/game";

    const Child finishing = Launch({tool, "28238", folder}, scratch + "/finishing.txt");
    ASSERT_GT(finishing.pid, 0);
    WaitUntilFlowing(finishing);
    const Child stopped = Launch({tool, "28238", folder}, scratch + "/stopped.txt");
    ASSERT_GT(stopped.pid, 0);
    WaitUntilFlowing(stopped);
    ::kill(stopped.pid, SIGINT);
    EXPECT_EQ(Wait(stopped), 130);
    EXPECT_EQ(Wait(finishing), 0) << download_test::ReadWholeFile(finishing.output);

    EXPECT_TRUE(download_test::ReadWholeFile(folder + "/big.bin") == big);
    // Neither run left a part file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

// A run killed with SIGKILL in the middle of a file leaves nothing of it: the file had no name
// yet. Two runs in the same folder after it, one started while the other writes, both finish
// with the whole file and nothing beside it.
TEST_F(FetchToolTest, ARunKilledMidFileLeavesNothingAndTwoRunsInOneFolderBothFinish) {
    kelvane_test::ServerOptions options;
    options.faults = {"/28238/1.0/big.bin;rate=100000"};
    kelvane_test::ContentServer server(options);
    server.ExportSettings();
    const std::string big(300000, 'k');
    server.Publish("28238", "1.0", {{"big.bin", big}});
    const std::string folder = scratch + "/game";
    if (!platform_test::MakesUnnamedFiles(scratch))
        GTEST_SKIP() << "the scratch folder's file system makes no unnamed files";
    const auto entries = [&] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(folder, ec))
            names.insert(item.path().filename().string());
        return names;
    };

    const Child killed = Launch({tool, "28238", folder}, scratch + "/killed.txt");
    ASSERT_GT(killed.pid, 0);
    WaitUntilFlowing(killed);
    ::kill(killed.pid, SIGKILL);
    EXPECT_EQ(Wait(killed), 128 + SIGKILL);
    EXPECT_EQ(entries(), std::set<std::string>{});

    const Child live = Launch({tool, "28238", folder}, scratch + "/live.txt");
    ASSERT_GT(live.pid, 0);
    WaitUntilFlowing(live);
    const Child second = Launch({tool, "28238", folder}, scratch + "/second.txt");
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(Wait(live), 0) << download_test::ReadWholeFile(live.output);
    EXPECT_EQ(Wait(second), 0) << download_test::ReadWholeFile(second.output);
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/big.bin"), big);
    EXPECT_EQ(entries(), std::set<std::string>{"big.bin"});
}

// A time endpoint that trickles a byte a second holds every signed request; Ctrl-C must still
// end the run at once instead of waiting for it.
TEST_F(FetchToolTest, CtrlCEndsTheRunWhileTheTimeEndpointTrickles) {
    kelvane_test::ServerOptions options;
    options.faults = {"/api/time;body={\"time\": 1234567890};rate=1"};
    kelvane_test::ContentServer server(options);
    server.ExportSettings();
    server.Publish("28238", "1.0", {{"a.txt", "A"}});
    const Child child = Launch({tool, "28238", scratch + "/game"}, scratch + "/out.txt");
    ASSERT_GT(child.pid, 0);
    // Well inside the first time request of the task (it would take 20 s to arrive).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(child.pid, SIGINT);
    const auto interrupted = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitAtMost(child, std::chrono::seconds(20)), 130);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count(),
              2.5);
    const std::string out = download_test::ReadWholeFile(child.output);
    EXPECT_NE(out.find("status Stopped game=28238"), std::string::npos) << out;
}

// A crypto library configured to offer no MD5 must not keep URLs from being signed (it used to
// throw inside the task, which then hung for good).
TEST_F(FetchToolTest, InstallsWhenTheCryptoLibraryOffersNoMd5) {
    kelvane_test::ContentServer server;
    server.ExportSettings();
    server.Publish("28238", "1.0", {{"a.txt", "A"}});
    const std::string config = scratch + "/fips-only.cnf";
    {
        std::ofstream out(config);
        out << "openssl_conf = openssl_init\n[openssl_init]\nalg_section = evp_properties\n"
               "[evp_properties]\ndefault_properties = fips=yes\n";
    }
    ::setenv("OPENSSL_CONF", config.c_str(), 1);
    const Child child = Launch({tool, "28238", scratch + "/game"}, scratch + "/out.txt");
    ::unsetenv("OPENSSL_CONF");
    EXPECT_EQ(WaitAtMost(child, std::chrono::seconds(30)), 0)
        << download_test::ReadWholeFile(child.output);
    EXPECT_EQ(download_test::ReadWholeFile(scratch + "/game/a.txt"), "A");
}

// A relative folder is made absolute before the task starts: the install step writes it into
// the registry, where a path relative to wherever the tool ran means nothing.
TEST_F(FetchToolTest, RelativeFolderIsPassedOnAsAnAbsoluteOne) {
    kelvane_test::ContentServer server;
    server.ExportSettings();
    server.Publish("28942", "3.0", {{"MirMG/client/game.pak", "P"}});
    server.Publish("332904049", "1.1", {{"MirMG/launcher/MirMGLauncher.exe", "L"}});
    const std::string config = scratch + "/config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const Child child = Launch({tool, "28942", "rel/game"}, scratch + "/out.txt", scratch);
    const int status = WaitAtMost(child, std::chrono::seconds(60));
    EXPECT_EQ(status, 0) << download_test::ReadWholeFile(child.output);
    EXPECT_EQ(download_test::ReadWholeFile(scratch + "/rel/game/MirMG/client/game.pak"), "P");
    const auto path = platform::ReadRegistryValue(platform::HKEY_CURRENT_USER,
                                                  u"Software\\WEMADE\\MirMG", u"PATH");
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(platform::Utf16ToUtf8(path->text), scratch + "/rel/game/MirMG/client");
}

}  // namespace
