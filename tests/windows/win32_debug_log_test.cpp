// The debug log's file sink on Windows: marker files, a module in a Chinese folder, the log file
// beside it, through the wide calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text.h"
#include "support/debug_log.h"
#include "tests/windows/wide_path.h"

namespace fs = std::filesystem;
using win_test::ReadFile;
using win_test::Utf8;

namespace {

// Checks which marker files switch the debug log's sinks on and where the log file lands. SetUp
// builds a scratch tree named with the process id and points CDebugLog's static marker root into
// it; TearDown resets that root, which would otherwise carry over into later tests. Markers are
// laid before Initialize, whose result the tests read from Flags.
class Win32DebugLog : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / (L"kelvane 日志 " + std::to_wstring(::_getpid()));
        fs::create_directories(root_ / L"markers");
        fs::create_directories(root_ / L"安装");
        CDebugLog::SetMarkerRootForTesting(Utf8(root_ / L"markers"));
    }
    void TearDown() override {
        CDebugLog::SetMarkerRootForTesting("");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

TEST_F(Win32DebugLog, MarkerSwitchesTheFileSinkOnAndTheLogLandsBesideTheModule) {
    const fs::path module = root_ / L"安装" / L"加速器.exe";
    {
        CDebugLog log;
        log.Initialize(Utf8(module));
        EXPECT_EQ(log.Flags(), 0) << "no marker, no log";
    }
    // The temporary stream closes at the end of the statement, so the marker is on disk before
    // Initialize runs.
    std::ofstream(root_ / L"markers" / L"tarnicdebug.txt").put('x');
    {
        CDebugLog log;
        log.Initialize(Utf8(module));
        EXPECT_EQ(log.Flags(), CDebugLog::kFileSink);
        log.LogToFile(LogLevel::Error, "%s", "下载失败 [404:Not Found]");
        log.Shutdown();
    }
    const std::string text = ReadFile(root_ / L"安装" / L"加速器.log");
    EXPECT_NE(text.find("ERROR 下载失败 [404:Not Found]\n"), std::string::npos) << text;
}

TEST_F(Win32DebugLog, SwitchFileBesideTheModuleWinsOverTheDebuggerMarker) {
    const fs::path module = root_ / L"安装" / L"tarnic.exe";
    // The last test gets kDebuggerSink from a marker of this name, so kFileSink here shows that
    // the switch file decided.
    std::ofstream(root_ / L"markers" / L"tarnicdebug.str").put('x');
    std::ofstream(root_ / L"安装" / L"tarnic.switch").put('x');
    CDebugLog log;
    log.Initialize(Utf8(module));
    EXPECT_EQ(log.Flags(), CDebugLog::kFileSink);
    log.Shutdown();
}

TEST_F(Win32DebugLog, MachineMarkersSitAtTheRootOfDriveC) {
    CDebugLog::SetMarkerRootForTesting("");
    const fs::path marker = L"C:\\tarnicdebug.str";
    std::ofstream(marker).put('x');
    CDebugLog log;
    log.Initialize(Utf8(root_ / L"安装" / L"tarnic.exe"));
    EXPECT_EQ(log.Flags(), CDebugLog::kDebuggerSink);
    log.Shutdown();
    // This marker lies outside root_, so TearDown would not remove it; EXPECT_EQ above lets a
    // mismatch still reach this line.
    fs::remove(marker);
}

}  // namespace
