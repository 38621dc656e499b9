#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/scoped_env.h"
#include "platform/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class ProgramSearchTest : public ::testing::Test {
  protected:
    void Place(const std::string& folder, const std::string& name, fs::perms perms) {
        platform_test::WriteFile(scratch_ / (folder + "/" + name), "#!/bin/sh\n");
        fs::permissions(scratch_ / (folder + "/" + name), perms);
    }
    std::string In(const std::string& folder) const { return scratch_ / folder; }

    platform_test::ScratchFolder scratch_;
};

TEST_F(ProgramSearchTest, FirstExecutableFileOnPathWins) {
    Place("plain", "wine", fs::perms::owner_read | fs::perms::owner_write);  // not executable
    fs::create_directories(scratch_ / "dir/wine");                           // a folder
    Place("first", "wine", fs::perms::owner_all);
    Place("second", "wine", fs::perms::owner_all);
    ScopedEnv path("PATH", In("missing") + ":" + In("plain") + ":" + In("dir") + ":" + In("first") +
                               ":" + In("second"));
    EXPECT_EQ(platform::FindProgramOnPath("wine"), In("first") + "/wine");
}

TEST_F(ProgramSearchTest, WorkingFolderEntriesAndOddNamesFindNothing) {
    Place("here", "wine", fs::perms::owner_all);
    const fs::path old = fs::current_path();
    fs::current_path(scratch_.Path());
    struct Case {
        std::optional<std::string> path;
        std::string name;
    };
    for (const Case& c :
         {Case{"", "wine"}, Case{":", "wine"}, Case{"here", "wine"}, Case{"./here", "wine"},
          Case{std::nullopt, "wine"}, Case{In("here"), ""}, Case{In("here"), "here/wine"},
          Case{scratch_.Path().string(), "here/wine"}}) {
        ScopedEnv path("PATH", c.path);
        EXPECT_EQ(platform::FindProgramOnPath(c.name), "")
            << c.path.value_or("(unset)") << " " << c.name;
    }
    fs::current_path(old);
}

}  // namespace
