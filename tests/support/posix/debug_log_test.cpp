// The debug log where the test needs POSIX: the debugger sink is the standard error stream
// here (on Windows it is OutputDebugStringA, which a test cannot read back), and the zone is
// switched in the running process through TZ.
#include "support/debug_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "platform/system.h"
#include "tests/support/debug_log_fixture.h"
#include "tests/telemetry/stderr_capture.h"

using namespace debug_log_test;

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
