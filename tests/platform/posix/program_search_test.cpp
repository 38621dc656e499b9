// Finding a program on PATH where the run bit decides what is a program (POSIX).
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgramSearchPosix, AFileWithoutTheRunBitIsPassedOver) {
    platform_test::ScratchFolder scratch;
    platform_test::WriteFile(scratch / "plain/wine", "#!/bin/sh\n");
    fs::permissions(scratch / "plain/wine", fs::perms::owner_read | fs::perms::owner_write);
    platform_test::WriteFile(scratch / "run/wine", "#!/bin/sh\n");
    fs::permissions(scratch / "run/wine", fs::perms::owner_all);
    ScopedEnv path("PATH", scratch / "plain" + ":" + scratch / "run");
    EXPECT_EQ(platform::FindProgramOnPath("wine"), scratch / "run/wine");
}

}  // namespace
