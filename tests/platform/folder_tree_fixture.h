#pragma once
// A scratch folder for the folder-tree tests, given back writable at the end (a test may take
// the write permission away from a folder in it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/scratch_folder.h"

namespace platform_test {

class FolderTreeTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // A test may leave a folder without write permission behind.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    static void Write(const std::filesystem::path& path, const std::string& text) {
        platform_test::WriteFile(path.string(), text);
    }
    static std::string Read(const std::filesystem::path& path) {
        return platform_test::ReadFile(path.string());
    }

    platform_test::ScratchFolder scratch_;
    const std::filesystem::path root_ = scratch_.Path();
};

}  // namespace platform_test
