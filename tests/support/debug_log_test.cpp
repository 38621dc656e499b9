// The debug log's file sink and paths, as both systems promise them.
#include "support/debug_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/system.h"
#include "tests/support/debug_log_fixture.h"

namespace {

using namespace debug_log_test;

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

// One log object is initialised three times with no Shutdown between, so each Initialize must
// replace the names the last one set.
TEST_F(DebugLogTest, PathsFollowTheModule) {
    log_.Initialize(module_);
    EXPECT_EQ(log_.ModuleName(), "app");
    EXPECT_EQ(log_.LogPath(), (dir_ / "bin" / "app.log").string());
    EXPECT_EQ(log_.SwitchPath(), (dir_ / "bin" / "app.switch").string());

    // A dot in a folder name is not an extension.
    fs::create_directory(dir_ / "v1.2");
    // Cutting at the last dot of the whole path would give v1.log in place of v1.2/tool.log.
    log_.Initialize((dir_ / "v1.2" / "tool").string());
    EXPECT_EQ(log_.ModuleName(), "tool");
    EXPECT_EQ(log_.LogPath(), (dir_ / "v1.2" / "tool.log").string());

    // Without a module the executable names the files.
    log_.Initialize();
    const std::string exe = platform::ExecutablePath();
    EXPECT_EQ(log_.LogPath(), fs::path(exe).replace_extension(".log").string());
    EXPECT_EQ(log_.ModuleName(), fs::path(exe).stem().string());
    // The marker root is empty, so this holds only while no .switch file lies beside the test
    // executable.
    EXPECT_EQ(log_.Flags(), 0);
}

// The message of 5000 characters must reach the file uncut, both written directly and through the
// queue.
TEST_F(DebugLogTest, FileLinesAreWholeWithOrWithoutTheWriter) {
    Touch(dir_ / "bin" / "app.switch");
    const std::string longMessage(5000, 'f');
    for (bool writer : {false, true}) {
        // The log appends, so the first round's lines would otherwise still be there in the
        // second.
        fs::remove(LogFile());
        log_.Initialize(module_);
        if (writer) log_.StartWriter();
        log_.LogToFile(LogLevel::Warn, "%s", longMessage.c_str());
        log_.LogToFile(LogLevel::Info, "100%% %s", "done");
        log_.Shutdown();
        const std::string text = ReadFile(LogFile());
        std::smatch m;
        // Keeps the newline in the first part, as kFileLine requires. With no newline, npos + 1
        // wraps to 0, first is empty and the match below fails.
        const size_t firstEnd = text.find('\n') + 1;
        const std::string first = text.substr(0, firstEnd);
        const std::string second = text.substr(firstEnd);
        ASSERT_TRUE(std::regex_match(first, m, kFileLine)) << "writer " << writer;
        EXPECT_EQ(m[1], "WARN ");
        EXPECT_EQ(m[2], longMessage);
        ASSERT_TRUE(std::regex_match(second, m, kFileLine)) << second;
        EXPECT_EQ(m[1], "INFO ");
        EXPECT_EQ(m[2], "100% done");
    }
}

TEST_F(DebugLogTest, LogErrorNeverTreatsTheMessageAsAFormat) {
    Touch(dir_ / "root" / "tarnicdebug.txt");
    // LogError writes to the shared DebugLog() and not to log_, so that one is initialised and
    // shut down here.
    DebugLog().Initialize(module_);
    LogError("下载游戏[24197]失败 http://h/a%20b%s%n");
    DebugLog().Shutdown();
    std::smatch m;
    const std::string text = ReadFile(LogFile());
    ASSERT_TRUE(std::regex_match(text, m, kFileLine)) << text;
    EXPECT_EQ(m[1], "ERROR");
    EXPECT_EQ(m[2], "下载游戏[24197]失败 http://h/a%20b%s%n");
}

// Order is checked only within a thread: next[t] is the number due from thread t, and lines of
// different threads may mix freely.
TEST_F(DebugLogTest, QueuedLinesKeepEachThreadsOrder) {
    Touch(dir_ / "bin" / "app.switch");
    log_.Initialize(module_);
    log_.StartWriter();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int n = 0; n < 200; ++n) log_.LogToFile(LogLevel::Info, "t%d n%d", t, n);
        });
    }
    for (auto& th : threads) th.join();
    // No line may still be queued when this returns, or the direct write below could land before
    // it and last would differ.
    log_.StopWriter();
    EXPECT_FALSE(log_.WriterExists());
    log_.LogToFile(LogLevel::Info, "after stop");  // written directly now
    log_.Shutdown();

    std::istringstream in(ReadFile(LogFile()));
    int next[4] = {0, 0, 0, 0};
    int lines = 0;
    std::string last;
    for (std::string line; std::getline(in, line); ++lines) {
        std::smatch m;
        // getline drops the newline that kFileLine needs, so it is put back before matching.
        ASSERT_TRUE(std::regex_match(line += "\n", m, kFileLine)) << line;
        last = m[2];
        int t = 0, n = 0;
        if (std::sscanf(last.c_str(), "t%d n%d", &t, &n) == 2) {
            ASSERT_EQ(n, next[t]) << "thread " << t << " out of order";
            ++next[t];
        }
    }
    // 4 threads times 200 lines, plus the one after the stop.
    EXPECT_EQ(lines, 801);
    EXPECT_EQ(last, "after stop");
}

TEST_F(DebugLogTest, WriterThatNeverRanIsEndedOnStop) {
    Touch(dir_ / "bin" / "app.switch");
    log_.Initialize(module_);
    // No line is queued between start and stop, so StopWriter must end a writer that has had no
    // work.
    for (int round = 0; round < 50; ++round) {
        log_.StartWriter();
        ASSERT_TRUE(log_.WriterExists());
        log_.StopWriter();
        ASSERT_FALSE(log_.WriterExists());
    }
    // The writer can be made again and then runs when a line is queued.
    log_.StartWriter();
    log_.LogToFile(LogLevel::Info, "queued");
    log_.StopWriter();
    log_.Shutdown();
    std::smatch m;
    const std::string text = ReadFile(LogFile());
    // A match over the whole text also shows that the 50 empty rounds wrote nothing.
    ASSERT_TRUE(std::regex_match(text, m, kFileLine)) << text;
    EXPECT_EQ(m[2], "queued");
}

TEST_F(DebugLogTest, FileIsAppendedAcrossRuns) {
    Touch(dir_ / "bin" / "app.switch");
    for (const char* message : {"first run", "second run"}) {
        platform::ProcessLaunchInfo child;
        child.commandLine = Quote(KELVANE_DEBUG_LOG_CHILD) + " " + Quote(module_) + " " +
                            Quote((dir_ / "root").string()) + " " + Quote(message);
        // Waiting ends the first run before the second starts, which fixes the order checked
        // below.
        child.wait = true;
        uint32_t exitCode = 1;
        ASSERT_TRUE(platform::RunProcess(child, platform::SW_HIDE, &exitCode));
        ASSERT_EQ(exitCode, 0u);
    }
    std::istringstream in(ReadFile(LogFile()));
    std::vector<std::string> messages;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line += "\n", m, kFileLine)) << line;
        messages.push_back(m[2]);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"first run", "second run"}));
}
