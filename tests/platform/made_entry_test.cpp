// Taking back what this program made, as both systems promise it: only while the name still
// leads to that very entry, and never what someone meant to keep.
#include "platform/made_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "tests/platform/folder_tree_fixture.h"

namespace fs = std::filesystem;

namespace {

using platform_test::FolderTreeTest;

// Records what a call made.
struct Journal final : platform::MadeEntryJournal {
    // Paths are split by kind, but identities takes both kinds in call order. An index into
    // folders therefore matches the same index in identities just as long as no file was reported
    // before it.
    std::vector<std::string> folders, files;
    std::vector<platform::EntryIdentity> identities;
    void FolderMade(const std::string& path, const platform::EntryIdentity& id) override {
        folders.push_back(path);
        identities.push_back(id);
    }
    void FileMade(const std::string& path, const platform::EntryIdentity& id) override {
        files.push_back(path);
        identities.push_back(id);
    }
};

// Each case writes a file, takes its identity, lets the case interfere, and then asks for removal
// with the identity taken earlier. The order matters: an identity taken after the interference
// would describe the replacement and make it look like the file made.
TEST_F(FolderTreeTest, AMadeFileGoesOnlyWhileItIsStillTheOneMade) {
    struct Case {
        // Also used as the folder name under root_, so it must be unique and valid as a path part
        // on both systems.
        const char* name;
        // What happens to the file between its making and its removal.
        std::function<void(const fs::path& file)> since;
        bool removed;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, true},
        {"renamed back into place",
         [](const fs::path& f) {
             // Renaming keeps the entry itself, so after the trip away and back the identity still
             // matches and removal goes ahead.
             fs::rename(f, f.string() + ".moved");
             fs::rename(f.string() + ".moved", f);
         },
         true},
        {"replaced by another file",
         [](const fs::path& f) {
             // The path stays the same but leads to a new entry, which must be told apart even if
             // the file system reuses the freed number.
             fs::remove(f);
             Write(f, "someone else's");
         },
         false},
        {"made read-only", [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read); },
         false},
        {"given a second name",
         [](const fs::path& f) { fs::create_hard_link(f, f.string() + ".second"); }, false},
        {"replaced by a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         false},
        {"gone", [](const fs::path& f) { fs::remove(f); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root_ / c.name / "made.bin";
        Write(file, "ours");
        const std::optional<platform::EntryIdentity> made =
            platform::IdentityOfEntry(file.string());
        ASSERT_TRUE(made);
        c.since(file);
        EXPECT_EQ(platform::RemoveMadeFile(file.string(), *made), c.removed);
        // A refused removal must leave something at the path, except for "gone", where the case
        // itself deleted the file. For "made read-only" this expects true && true, so the file
        // exists; for "gone" it expects true && false, so it does not.
        EXPECT_EQ(fs::exists(file), !c.removed && std::string(c.name) != "gone");
        std::error_code ignored;
        // Gives the read-only file its write permission back, so that cleaning up the scratch
        // folder is not blocked. The error is ignored because some cases leave nothing at the
        // path.
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

// The folder counterpart: besides the identity, the content decides, and even an empty folder
// inside is enough to keep the outer one.
TEST_F(FolderTreeTest, AMadeFolderGoesOnlyWhenEmptyAndStillTheOneMade) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> since;
        bool removed;
    };
    const Case cases[] = {
        {"empty", [](const fs::path&) {}, true},
        {"holding a file", [](const fs::path& f) { Write(f / "mine.txt", "mine"); }, false},
        {"holding an empty folder", [](const fs::path& f) { fs::create_directory(f / "in"); },
         false},
        {"replaced by a file",
         [](const fs::path& f) {
             // The folder is still empty here, so a plain remove takes it and frees the name for
             // the file.
             fs::remove(f);
             Write(f, "a file");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root_ / c.name / "made";
        fs::create_directories(folder);
        const std::optional<platform::EntryIdentity> made =
            platform::IdentityOfEntry(folder.string());
        ASSERT_TRUE(made);
        c.since(folder);
        EXPECT_EQ(platform::RemoveMadeFolder(folder.string(), *made), c.removed);
        // No exception is needed as for "gone" above, since each case that refuses removal leaves
        // a folder or a file under the name.
        EXPECT_EQ(fs::exists(folder), !c.removed);
    }
    // With nothing at the path, removal reports false, unlike DeleteFolderTree, which reports
    // success for a missing tree.
    EXPECT_FALSE(platform::RemoveMadeFolder("", platform::EntryIdentity{}));
    EXPECT_FALSE(platform::RemoveMadeFile((root_ / "none").string(), platform::EntryIdentity{}));
    EXPECT_FALSE(platform::IdentityOfEntry((root_ / "none").string()));
}

// The folder maker tells each folder it made, outermost first, with the identity the folder has;
// folders that were there already are not told, and a failure deeper down keeps what was told.
TEST_F(FolderTreeTest, CreateFolderTreeTellsTheFoldersItMade) {
    fs::create_directories(root_ / "there");
    Journal journal;
    std::string error;
    ASSERT_TRUE(platform::CreateFolderTree((root_ / "there" / "a" / "b").string(), error, &journal))
        << error;
    EXPECT_EQ(journal.folders, (std::vector<std::string>{(root_ / "there" / "a").string(),
                                                         (root_ / "there" / "a" / "b").string()}));
    // Stops the test here if an identity is missing, as the next check reads index 1.
    ASSERT_EQ(journal.identities.size(), 2u);
    EXPECT_EQ(journal.identities[1],
              *platform::IdentityOfEntry((root_ / "there" / "a" / "b").string()));
    EXPECT_TRUE(journal.files.empty());

    // With the whole path in place the call still succeeds, but there is nothing to tell.
    Journal again;
    ASSERT_TRUE(platform::CreateFolderTree((root_ / "there" / "a" / "b").string(), error, &again));
    EXPECT_TRUE(again.folders.empty());

    // A file where a folder is needed stops the call before it makes anything, so the journal
    // stays empty.
    Write(root_ / "there" / "file", "in the way");
    Journal failed;
    EXPECT_FALSE(
        platform::CreateFolderTree((root_ / "there" / "file" / "x").string(), error, &failed));
    EXPECT_TRUE(failed.folders.empty());
    // Here "c" can be made and is told, then the part of 300 characters exceeds the name limit and
    // fails. The journal must still hold "c", or the caller could not take it back.
    Journal blocked;
    EXPECT_FALSE(platform::CreateFolderTree(
        (root_ / "there" / "c" / std::string(300, 'x') / "d").string(), error, &blocked));
    EXPECT_EQ(blocked.folders, std::vector<std::string>{(root_ / "there" / "c").string()});
}

}  // namespace
