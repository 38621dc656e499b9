// The folder-tree calls as both systems promise them.
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/folder_tree_fixture.h"

namespace fs = std::filesystem;

namespace {

using platform_test::FolderTreeTest;

TEST_F(FolderTreeTest, DeletesNestedTreeCompletely) {
    const fs::path tree = root_ / "tree";
    Write(tree / "a.txt", "a");
    Write(tree / "sub" / "deeper" / "b.bin", "b");
    fs::create_directories(tree / "empty");
    Write(tree / ".hidden", "h");
    EXPECT_TRUE(platform::DeleteFolderTree(tree.string()));
    // symlink_status looks at the name itself, so even a dangling link left there would count as a
    // tree that was not fully deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

TEST_F(FolderTreeTest, MissingAndOverlongPathsFailCleanly) {
    // A tree that is already missing counts as deleted, while an empty path is refused.
    EXPECT_TRUE(platform::DeleteFolderTree((root_ / "missing").string()));
    EXPECT_FALSE(platform::DeleteFolderTree(""));
    // One part of 5000 characters is far past the 255 that common file systems allow a name.
    // Deletion must report this as failure and not mistake it for the missing tree above, which
    // succeeds.
    const std::string overlong = root_.string() + "/" + std::string(5000, 'x');
    EXPECT_FALSE(platform::DeleteFolderTree(overlong));
    EXPECT_FALSE(platform::RemoveEmptyFolder(overlong));
    EXPECT_FALSE(platform::WriteFileReplacing(overlong, "x", 0644));
    EXPECT_FALSE(platform::IsFolder(overlong));
}

TEST_F(FolderTreeTest, RemoveEmptyFolderKeepsAFolderThatHoldsSomething) {
    Write(root_ / "full" / "f", "x");
    fs::create_directories(root_ / "empty");
    EXPECT_FALSE(platform::RemoveEmptyFolder((root_ / "full").string()));
    EXPECT_TRUE(fs::exists(root_ / "full" / "f"));
    EXPECT_TRUE(platform::RemoveEmptyFolder((root_ / "empty").string()));
    EXPECT_FALSE(fs::exists(root_ / "empty"));
}

TEST_F(FolderTreeTest, WriteIntoMissingFolderFails) {
    EXPECT_FALSE(platform::WriteFileReplacing((root_ / "no" / "file").string(), "x", 0644));
    // The failed write must not have made the parent folder on its way.
    EXPECT_FALSE(fs::exists(root_ / "no"));
}

}  // namespace
