#include "support/debug_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/scratch_folder.h"
#include "platform/system.h"
#include "telemetry/stderr_capture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    return platform_test::ReadFile(path.string());
}

void Touch(const fs::path& path) {
    platform_test::WriteFile(path.string(), "");
}

// A module "app.exe" in a folder of its own and an empty marker root beside it.
class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        fs::create_directory(dir_ / "root");
        fs::create_directory(dir_ / "bin");
        module_ = (dir_ / "bin" / "app.exe").string();
        CDebugLog::SetMarkerRootForTesting((dir_ / "root").string());
    }
    void TearDown() override {
        log_.Shutdown();
        CDebugLog::SetMarkerRootForTesting("/");
    }

    fs::path LogFile() const { return dir_ / "bin" / "app.log"; }

    platform_test::ScratchFolder scratch_;
    fs::path dir_;
    std::string module_;
    CDebugLog log_;
};

const std::regex kFileLine(
    R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \d{5,} (INFO |WARN |ERROR) (.*)\n)");

}  // namespace

TEST_F(DebugLogTest, MarkersChooseTheSink) {
    const struct {
        bool switchFile, txt, str;
        int32_t flags;
    } cases[] = {
        {false, false, false, 0},
        {false, false, true, CDebugLog::kDebuggerSink},
        {false, true, false, CDebugLog::kFileSink},
        {true, false, false, CDebugLog::kFileSink},
        {true, false, true, CDebugLog::kFileSink},  // ".switch" beats ".str"
        {false, true, true, CDebugLog::kFileSink},
    };
    for (const auto& c : cases) {
        fs::remove(dir_ / "bin" / "app.switch");
        fs::remove(dir_ / "root" / "tarnicdebug.txt");
        fs::remove(dir_ / "root" / "tarnicdebug.str");
        fs::remove(LogFile());
        if (c.switchFile) Touch(dir_ / "bin" / "app.switch");
        if (c.txt) Touch(dir_ / "root" / "tarnicdebug.txt");
        if (c.str) Touch(dir_ / "root" / "tarnicdebug.str");
        StderrCapture capture;
        log_.Initialize(module_);
        log_.LogToDebugger(LogLevel::Error, "to the debugger");
        log_.LogToFile(LogLevel::Error, "to the file");
        capture.Restore();
        const std::string trace =
            "case " + std::to_string(c.switchFile) + std::to_string(c.txt) + std::to_string(c.str);
        EXPECT_EQ(log_.Flags(), c.flags) << trace;
        const bool debugger = capture.Text().find("to the debugger") != std::string::npos;
        EXPECT_EQ(debugger, c.flags == CDebugLog::kDebuggerSink) << trace;
        const bool file = ReadFile(LogFile()).find("to the file") != std::string::npos;
        EXPECT_EQ(file, c.flags == CDebugLog::kFileSink) << trace;
        if (c.flags != CDebugLog::kFileSink) {
            EXPECT_FALSE(fs::exists(LogFile())) << trace;
        }
        log_.Shutdown();
    }
}

TEST_F(DebugLogTest, PathsFollowTheModule) {
    log_.Initialize(module_);
    EXPECT_EQ(log_.ModuleName(), "app");
    EXPECT_EQ(log_.LogPath(), (dir_ / "bin" / "app.log").string());
    EXPECT_EQ(log_.SwitchPath(), (dir_ / "bin" / "app.switch").string());

    // A dot in a folder name is not an extension.
    fs::create_directory(dir_ / "v1.2");
    log_.Initialize((dir_ / "v1.2" / "tool").string());
    EXPECT_EQ(log_.ModuleName(), "tool");
    EXPECT_EQ(log_.LogPath(), (dir_ / "v1.2" / "tool.log").string());

    // Without a module the executable names the files.
    log_.Initialize();
    const std::string exe = platform::ExecutablePath();
    EXPECT_EQ(log_.LogPath(), exe + ".log");
    EXPECT_EQ(log_.ModuleName(), fs::path(exe).filename().string());
    EXPECT_EQ(log_.Flags(), 0);
}

TEST_F(DebugLogTest, DebuggerLineFormatAndCut) {
    Touch(dir_ / "root" / "tarnicdebug.str");
    log_.Initialize(module_);
    const struct {
        LogLevel level;
        const char* name;
        size_t length;
        size_t expected;
    } cases[] = {
        {LogLevel::Info, "INFO ", 5, 5},
        {LogLevel::Warn, "WARN ", 1022, 1022},
        {LogLevel::Error, "ERROR", 1023, 1023},
        {LogLevel::Error, "ERROR", 5000, 1023},
    };
    for (const auto& c : cases) {
        const std::string message(c.length, 'm');
        StderrCapture capture;
        log_.LogToDebugger(c.level, "%s", message.c_str());
        capture.Restore();
        char thread[16];
        std::snprintf(thread, sizeof thread, "0x%05lx",
                      static_cast<unsigned long>(platform::CurrentThreadId()));
        char process[16];
        std::snprintf(process, sizeof process, "%05lu",
                      static_cast<unsigned long>(platform::CurrentProcessId()));
        EXPECT_EQ(capture.Text(), std::string("[app(") + process + ")] " + thread + " " + c.name +
                                      " " + std::string(c.expected, 'm') + "\n")
            << c.length;
    }
}

TEST_F(DebugLogTest, FileLinesAreWholeWithOrWithoutTheWriter) {
    Touch(dir_ / "bin" / "app.switch");
    const std::string longMessage(5000, 'f');
    for (bool writer : {false, true}) {
        fs::remove(LogFile());
        log_.Initialize(module_);
        if (writer) log_.StartWriter();
        log_.LogToFile(LogLevel::Warn, "%s", longMessage.c_str());
        log_.LogToFile(LogLevel::Info, "100%% %s", "done");
        log_.Shutdown();
        const std::string text = ReadFile(LogFile());
        std::smatch m;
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

namespace {

// Sets TZ for a test's scope and makes the C library read it, restoring both afterwards.
class TimeZoneForTest {
  public:
    explicit TimeZoneForTest(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneForTest() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

// Milliseconds since 1970 of a file line's time stamp read in a zone nine hours east of UTC.
int64_t StampMs(const std::smatch& m) {
    tm parts{};
    parts.tm_year = std::stoi(m[1]) - 1900;
    parts.tm_mon = std::stoi(m[2]) - 1;
    parts.tm_mday = std::stoi(m[3]);
    parts.tm_hour = std::stoi(m[4]);
    parts.tm_min = std::stoi(m[5]);
    parts.tm_sec = std::stoi(m[6]);
    return (static_cast<int64_t>(timegm(&parts)) - 9 * 3600) * 1000 + std::stoi(m[7]);
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TEST_F(DebugLogTest, FileLinesCarryTheLocalTimeAndTheCallingThread) {
    // A fixed zone without daylight saving, far from UTC, so that a line stamped in UTC or with
    // a field off by one cannot pass.
    TimeZoneForTest zone("KVT-9");
    Touch(dir_ / "bin" / "app.switch");
    const std::regex stamp(
        R"(\[(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})\] (\d{5,}) (INFO |WARN |ERROR) (.*)\n)");
    for (bool writer : {false, true}) {
        fs::remove(LogFile());
        log_.Initialize(module_);
        if (writer) log_.StartWriter();
        uint32_t caller = 0;
        const int64_t before = NowMs();
        // Logged from a thread of its own so that a queued line written with the writer's id,
        // or the main thread's, is caught.
        std::thread([&] {
            caller = platform::CurrentThreadId();
            log_.LogToFile(LogLevel::Info, "stamped");
        }).join();
        const int64_t after = NowMs();
        log_.Shutdown();
        std::smatch m;
        const std::string text = ReadFile(LogFile());
        ASSERT_TRUE(std::regex_match(text, m, stamp)) << text;
        EXPECT_EQ(std::stoul(m[8]), caller) << "writer " << writer;
        const int64_t at = StampMs(m);
        EXPECT_GE(at, before) << text;
        EXPECT_LE(at, after) << text;
    }
}

TEST_F(DebugLogTest, LogErrorNeverTreatsTheMessageAsAFormat) {
    Touch(dir_ / "root" / "tarnicdebug.txt");
    DebugLog().Initialize(module_);
    LogError("下载游戏[24197]失败 http://h/a%20b%s%n");
    DebugLog().Shutdown();
    std::smatch m;
    const std::string text = ReadFile(LogFile());
    ASSERT_TRUE(std::regex_match(text, m, kFileLine)) << text;
    EXPECT_EQ(m[1], "ERROR");
    EXPECT_EQ(m[2], "下载游戏[24197]失败 http://h/a%20b%s%n");
}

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
        ASSERT_TRUE(std::regex_match(line += "\n", m, kFileLine)) << line;
        last = m[2];
        int t = 0, n = 0;
        if (std::sscanf(last.c_str(), "t%d n%d", &t, &n) == 2) {
            ASSERT_EQ(n, next[t]) << "thread " << t << " out of order";
            ++next[t];
        }
    }
    EXPECT_EQ(lines, 801);
    EXPECT_EQ(last, "after stop");
}

TEST_F(DebugLogTest, WriterThatNeverRanIsEndedOnStop) {
    Touch(dir_ / "bin" / "app.switch");
    log_.Initialize(module_);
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
    ASSERT_TRUE(std::regex_match(text, m, kFileLine)) << text;
    EXPECT_EQ(m[2], "queued");
}

TEST_F(DebugLogTest, OffLogReturnsAtOnce) {
    // Never initialised: the state every program starts in.
    StderrCapture capture;
    log_.LogToDebugger(LogLevel::Error, "x");
    log_.LogToFile(LogLevel::Error, "x");
    log_.StartWriter();
    log_.LogToFile(LogLevel::Error, "x");
    log_.StopWriter();
    capture.Restore();
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(log_.Flags(), 0);
}

TEST_F(DebugLogTest, FileIsAppendedAcrossRuns) {
    Touch(dir_ / "bin" / "app.switch");
    for (const char* message : {"first run", "second run"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl(KELVANE_DEBUG_LOG_CHILD, KELVANE_DEBUG_LOG_CHILD, module_.c_str(),
                    (dir_ / "root").c_str(), message, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
