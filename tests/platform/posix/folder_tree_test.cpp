// The folder-tree calls where only a POSIX system shows the behaviour: symbolic links (Wine's
// CreateSymbolicLinkW reports success but leaves nothing to follow), folder permissions and
// file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_io.h"
#include "platform/made_entry.h"
#include "tests/platform/folder_tree_fixture.h"

namespace fs = std::filesystem;

namespace {

using platform_test::FolderTreeTest;

TEST_F(FolderTreeTest, LinksInsideAreRemovedNotFollowed) {
    const fs::path outside = root_ / "outside";
    Write(outside / "keep.txt", "mine");
    Write(root_ / "lonely.txt", "also mine");
    const fs::path tree = root_ / "tree";
    Write(tree / "file", "x");
    fs::create_directory_symlink(outside, tree / "link-to-folder");
    fs::create_symlink(root_ / "lonely.txt", tree / "link-to-file");
    fs::create_symlink(root_ / "nowhere", tree / "dangling");

    EXPECT_TRUE(platform::DeleteFolderTree(tree.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(Read(outside / "keep.txt"), "mine");
    EXPECT_EQ(Read(root_ / "lonely.txt"), "also mine");
}

TEST_F(FolderTreeTest, FolderThatIsALinkLosesOnlyTheLink) {
    const fs::path outside = root_ / "outside";
    Write(outside / "keep.txt", "mine");
    fs::create_directory_symlink(outside, root_ / "Steam");
    EXPECT_TRUE(platform::DeleteFolderTree((root_ / "Steam").string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "Steam")));
    EXPECT_EQ(Read(outside / "keep.txt"), "mine");
}

TEST_F(FolderTreeTest, UndeletableEntryStaysWithItsFolders) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    const fs::path tree = root_ / "tree";
    Write(tree / "locked" / "stuck.txt", "s");
    Write(tree / "free.txt", "f");
    fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(platform::DeleteFolderTree(tree.string()));
    EXPECT_TRUE(fs::exists(tree / "locked" / "stuck.txt"));
    EXPECT_FALSE(fs::exists(tree / "free.txt"));
    fs::permissions(tree / "locked", fs::perms::owner_all);
}

TEST_F(FolderTreeTest, WriteReplacesFileAndLinkWithTheGivenMode) {
    const fs::path target = root_ / "entry";
    ASSERT_TRUE(platform::WriteFileReplacing(target.string(), "first", 0755));
    ASSERT_TRUE(platform::WriteFileReplacing(target.string(), "second", 0755));
    EXPECT_EQ(Read(target), "second");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // A link planted where the file goes is replaced; what it pointed at is untouched.
    Write(root_ / "victim", "precious");
    const fs::path planted = root_ / "planted";
    fs::create_symlink(root_ / "victim", planted);
    ASSERT_TRUE(platform::WriteFileReplacing(planted.string(), "new", 0644));
    EXPECT_FALSE(fs::is_symlink(planted));
    EXPECT_EQ(Read(planted), "new");
    EXPECT_EQ(Read(root_ / "victim"), "precious");

    // No temporary file is left behind.
    size_t count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_)) ++count;
    EXPECT_EQ(count, 3u);
}

// A folder made and then replaced by another one, which the file system may give the freed
// number, or by a link to a folder: neither is the one made. (Wine gives a folder no time of
// its own making, so there a folder is told by its number alone.)
TEST_F(FolderTreeTest, WhatReplacedAMadeFolderStays) {
    fs::create_directories(root_ / "elsewhere");
    for (const bool link : {false, true}) {
        const fs::path folder = root_ / (link ? "linked" : "replaced");
        fs::create_directories(folder);
        const std::optional<platform::EntryIdentity> made =
            platform::IdentityOfEntry(folder.string());
        ASSERT_TRUE(made);
        fs::remove(folder);
        if (link) {
            fs::create_directory_symlink(root_ / "elsewhere", folder);
        } else {
            fs::create_directory(folder);
        }
        EXPECT_FALSE(platform::RemoveMadeFolder(folder.string(), *made)) << folder;
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder))) << folder;
    }
    EXPECT_TRUE(fs::is_directory(root_ / "elsewhere"));
}

}  // namespace
