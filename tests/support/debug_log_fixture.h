/*
 * Lays out bin for the module and its log, and root, which SetUp makes the marker root for log_
 * and DebugLog() alike. No marker exists at first, so logging stays off until a test calls Touch
 * and then Initialize.
 */
#pragma once
// A module "app.exe" in a folder of its own and an empty marker root beside it, for the debug
// log's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/debug_log.h"
#include "tests/platform/scratch_folder.h"

namespace debug_log_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    return platform_test::ReadFile(path.string());
}

inline void Touch(const fs::path& path) {
    platform_test::WriteFile(path.string(), "");
}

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
        CDebugLog::SetMarkerRootForTesting("");
    }

    fs::path LogFile() const { return dir_ / "bin" / "app.log"; }

    platform_test::ScratchFolder scratch_;
    fs::path dir_;
    std::string module_;
    // Declared after scratch_, so it is destroyed while the folder still exists.
    CDebugLog log_;
};

// Group 1 keeps the level's padding to five characters. The dot stops at a newline, so regex_match
// accepts exactly one line.
inline const std::regex kFileLine(
    R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \d{5,} (INFO |WARN |ERROR) (.*)\n)");

}  // namespace debug_log_test
