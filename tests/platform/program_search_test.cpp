// Finding a program on PATH as both systems promise it: the first file of the name in an
// absolute folder of PATH, never one reached through an empty or relative entry.
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// What separates the folders of PATH here, and what a program's file name ends in.
const std::string kSeparator(1, static_cast<char>(KELVANE_PATH_LIST_SEPARATOR));
const std::string kSuffix = KELVANE_PROGRAM_SUFFIX;

class ProgramSearchTest : public ::testing::Test {
  protected:
    void Place(const std::string& folder, const std::string& name) {
        platform_test::WriteFile(scratch_ / (folder + "/" + name), "#!/bin/sh\n");
        fs::permissions(scratch_ / (folder + "/" + name), fs::perms::owner_all);
    }
    std::string In(const std::string& folder) const { return scratch_ / folder; }
    // The path FindProgramOnPath gives for name in folder.
    std::string Found(const std::string& folder, const std::string& name) const {
        return (scratch_.Path() / folder / name).make_preferred().string();
    }

    platform_test::ScratchFolder scratch_;
};

TEST_F(ProgramSearchTest, FirstFileOnPathWins) {
    fs::create_directories(scratch_.Path() / "dir" / ("tool" + kSuffix));  // a folder
    Place("first", "tool" + kSuffix);
    Place("second", "tool" + kSuffix);
    ScopedEnv path("PATH", In("missing") + kSeparator + In("dir") + kSeparator + In("first") +
                               kSeparator + In("second"));
    EXPECT_EQ(platform::FindProgramOnPath("tool" + kSuffix), Found("first", "tool" + kSuffix));
}

TEST_F(ProgramSearchTest, WorkingFolderEntriesAndOddNamesFindNothing) {
    Place("here", "tool" + kSuffix);
    const fs::path old = fs::current_path();
    fs::current_path(scratch_.Path());
    struct Case {
        std::optional<std::string> path;
        std::string name;
    };
    const std::string tool = "tool" + kSuffix;
    for (const Case& c :
         {Case{"", tool}, Case{kSeparator, tool}, Case{"here", tool}, Case{"./here", tool},
          Case{std::nullopt, tool}, Case{In("here"), ""}, Case{In("here"), "here/" + tool},
          Case{scratch_.Path().string(), "here/" + tool}}) {
        ScopedEnv path("PATH", c.path);
        EXPECT_EQ(platform::FindProgramOnPath(c.name), "")
            << c.path.value_or("(unset)") << " " << c.name;
    }
    fs::current_path(old);
}

}  // namespace
