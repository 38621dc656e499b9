// Writing and reading files below a root folder that may hold links, FIFOs and other writers.
#include "platform/tree_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <filesystem>
#include <functional>
#include <iostream>

#include "platform/made_entry.h"
#include "platform/tree_file_test_seam.h"
#include "platform/tree_missing_folders.h"
#include "tests/platform/scratch_folder.h"
#ifndef _WIN32
#include "tests/platform/unnamed_files.h"
#endif

namespace fs = std::filesystem;
using platform::TreeFileWriter;
using platform_test::ReadFile;
using platform_test::ScratchFolder;
using platform_test::WriteFile;

namespace {

size_t Entries(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Writers made while one of these lives name their files from Open, the way of file systems
// that make no unnamed files (and of every Windows writer).
class NamedTemporaryFiles {
  public:
    explicit NamedTemporaryFiles(bool named = true) {
        platform::tree_file_test_seam::NameTemporaryFilesFromOpen(named);
    }
    ~NamedTemporaryFiles() { platform::tree_file_test_seam::NameTemporaryFilesFromOpen(false); }
    NamedTemporaryFiles(const NamedTemporaryFiles&) = delete;
    NamedTemporaryFiles& operator=(const NamedTemporaryFiles&) = delete;
};

TEST(TreeFileWriterTest, TheNameIsTakenOnlyOnCommit) {
#ifdef _WIN32
    // Windows has no unnamed files: the temporary file is always there beside the old one.
    const struct {
        bool named;
        size_t entriesWhileOpen;
    } ways[] = {{true, 2}};
#else
    // Unnamed until Commit, nothing but the old file is there meanwhile.
    const struct {
        bool named;
        size_t entriesWhileOpen;
    } ways[] = {{false, 1}, {true, 2}};
#endif
    for (const auto& way : ways) {
        SCOPED_TRACE(way.named ? "named from Open" : "unnamed until Commit");
        const NamedTemporaryFiles named(way.named);
        ScratchFolder scratch;
        const std::string root = scratch / "root";
        WriteFile(root + "/sub/a.txt", "old");
#ifndef _WIN32
        if (!way.named && !platform_test::MakesUnnamedFiles(root + "/sub")) {
            std::cout << "skipped the unnamed way: the scratch folder's file system makes no "
                         "unnamed files\n";
            continue;
        }
#endif
        TreeFileWriter writer;
        std::string error;
        ASSERT_EQ(writer.Open(root, "sub/a.txt", error), TreeFileWriter::OpenResult::Opened)
            << error;
        ASSERT_TRUE(writer.Write("new", 3));
        EXPECT_EQ(writer.BytesWritten(), 3u);
        EXPECT_EQ(ReadFile(root + "/sub/a.txt"), "old");
        EXPECT_EQ(Entries(root + "/sub"), way.entriesWhileOpen);
        ASSERT_TRUE(writer.Commit(error)) << error;
        EXPECT_EQ(ReadFile(root + "/sub/a.txt"), "new");
        EXPECT_EQ(Entries(root + "/sub"), 1u);
    }
}

// A run killed in the middle of a file leaves nothing of it where the file system makes unnamed
// files: no name for the next run to clear.
TEST(TreeFileWriterTest, ARunKilledInTheMiddleOfAFileLeavesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no unnamed files; Win32TreeFile clears what a killed run left";
#else
    ScratchFolder scratch;
    const std::string root = scratch / "root";
    WriteFile(root + "/sub/keep.txt", "kept");
    if (!platform_test::MakesUnnamedFiles(root + "/sub"))
        GTEST_SKIP() << "the scratch folder's file system makes no unnamed files";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TreeFileWriter writer;
        std::string error;
        const bool opened =
            writer.Open(root, "sub/new.bin", error) == TreeFileWriter::OpenResult::Opened;
        const bool written = opened && writer.Write("partial", 7);
        ::_exit(written && Entries(root + "/sub") == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer could not open, write, or showed a name";
    EXPECT_EQ(Entries(root + "/sub"), 1u);
    EXPECT_EQ(ReadFile(root + "/sub/keep.txt"), "kept");
#endif
}

TEST(TreeFileWriterTest, DiscardRemovesOnlyItsOwnTemporaryFile) {
    ScratchFolder scratch;
    const std::string root = scratch / "root";
    WriteFile(root + "/a.txt", "kept");
    TreeFileWriter first, second;
    std::string error;
    ASSERT_EQ(first.Open(root, "a.txt", error), TreeFileWriter::OpenResult::Opened);
    ASSERT_EQ(second.Open(root, "a.txt", error), TreeFileWriter::OpenResult::Opened);
    ASSERT_TRUE(first.Write("one", 3));
    ASSERT_TRUE(second.Write("two", 3));
    first.Discard();
    EXPECT_EQ(ReadFile(root + "/a.txt"), "kept");
    ASSERT_TRUE(second.Commit(error)) << error;
    EXPECT_EQ(ReadFile(root + "/a.txt"), "two");
    EXPECT_EQ(Entries(root), 1u);
    {
        // Destroyed without Commit: the same as Discard.
        TreeFileWriter dropped;
        ASSERT_EQ(dropped.Open(root, "b.txt", error), TreeFileWriter::OpenResult::Opened);
    }
    EXPECT_EQ(Entries(root), 1u);
}

// What a run killed in the middle of a file leaves is cleared by the next writer in that folder;
// nothing else named like it, and no live writer's file, is touched.
TEST(TreeFileWriterTest, OnlyTemporaryFilesNobodyHoldsAreCleared) {
#ifdef _WIN32
    GTEST_SKIP()
        << "holds files with flock and lays symbolic links and FIFOs; Win32TreeFile clears "
           "what a handle holds";
#else
    // The live writer's file has a name for the clean-up to meet.
    const NamedTemporaryFiles named;
    ScratchFolder scratch;
    const std::string root = scratch / "root";
    const std::string outside = scratch / "outside";
    WriteFile(outside + "/victim.txt", "precious");
    WriteFile(root + "/sub/keep.txt", "kept");
    // Left by a killed run: in the folder written into, and in one that is not.
    WriteFile(root + "/sub/.kelvane-00000000000000aa.part", "stale");
    WriteFile(root + "/.kelvane-00000000000000ab.part", "stale elsewhere");
    // A writer of another run, alive and holding its file.
    TreeFileWriter live;
    std::string error;
    ASSERT_EQ(live.Open(root, "sub/live.bin", error), TreeFileWriter::OpenResult::Opened);
    ASSERT_TRUE(live.Write("live", 4));
    // A file of the right name that some other program holds locked.
    WriteFile(root + "/sub/.kelvane-00000000000000ac.part", "locked");
    const int holder = ::open((root + "/sub/.kelvane-00000000000000ac.part").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool removed;
    } cases[] = {
        {".kelvane-00000000000000aa.part", nullptr, true},
        {".kelvane-00000000000000ac.part", nullptr, false},
        {".kelvane-00000000000000b1.part",
         [&](const std::string& p) { fs::create_symlink(outside + "/victim.txt", p); }, false},
        {".kelvane-00000000000000b2.part",
         [&](const std::string& p) { fs::create_symlink(outside + "/none.txt", p); }, false},
        {".kelvane-00000000000000b3.part",
         [&](const std::string& p) { fs::create_hard_link(outside + "/victim.txt", p); }, false},
        {".kelvane-00000000000000b4.part",
         [](const std::string& p) { WriteFile(p + "/inside.txt", "in a folder"); }, false},
        {".kelvane-00000000000000b5.part",
         [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false},
        // Only the writer's own name shape counts.
        {".kelvane-00000000000000AA.part", [](const std::string& p) { WriteFile(p, "x"); }, false},
        {".kelvane-0aa.part", [](const std::string& p) { WriteFile(p, "x"); }, false},
        {"x.kelvane-00000000000000aa.part", [](const std::string& p) { WriteFile(p, "x"); }, false},
        {".kelvane-00000000000000aa.part.bak", [](const std::string& p) { WriteFile(p, "x"); },
         false},
        {"keep.txt", nullptr, false},
    };
    for (const Case& c : cases) {
        if (c.make) c.make(root + "/sub/" + c.name);
    }

    TreeFileWriter writer;
    ASSERT_EQ(writer.Open(root, "sub/new.bin", error), TreeFileWriter::OpenResult::Opened) << error;
    EXPECT_EQ(writer.RemoveAbandonedFiles(), 1u);
    for (const Case& c : cases) {
        std::error_code ec;
        EXPECT_EQ(fs::exists(fs::symlink_status(root + "/sub/" + c.name, ec)), !c.removed)
            << c.name;
    }
    EXPECT_EQ(ReadFile(outside + "/victim.txt"), "precious");
    EXPECT_EQ(fs::hard_link_count(outside + "/victim.txt"), 2u);
    EXPECT_EQ(ReadFile(root + "/sub/.kelvane-00000000000000b4.part/inside.txt"), "in a folder");
    EXPECT_EQ(ReadFile(root + "/.kelvane-00000000000000ab.part"), "stale elsewhere");
    EXPECT_EQ(ReadFile(root + "/sub/.kelvane-00000000000000ac.part"), "locked");
    ::close(holder);
    // Both writers still own their files: each commits, and nothing of theirs is left beside.
    ASSERT_TRUE(writer.Write("new", 3));
    ASSERT_TRUE(writer.Commit(error)) << error;
    ASSERT_TRUE(live.Commit(error)) << error;
    EXPECT_EQ(ReadFile(root + "/sub/new.bin"), "new");
    EXPECT_EQ(ReadFile(root + "/sub/live.bin"), "live");
    EXPECT_EQ(Entries(root + "/sub"), std::size(cases) - 1 + 2);
#endif
}

// The live writer's side: its file is locked from the moment it has a name until it has taken
// the final one, so a clean-up running between its steps never finds it unheld.
TEST(TreeFileWriterTest, AWriterHoldsItsTemporaryFileUntilItIsGone) {
#ifdef _WIN32
    GTEST_SKIP()
        << "probes the writer's hold with flock; Windows holds files by their open handles";
#else
    const NamedTemporaryFiles named;
    ScratchFolder scratch;
    const std::string root = scratch / "root";
    TreeFileWriter writer, sweeper;
    std::string error;
    ASSERT_EQ(writer.Open(root, "a.bin", error), TreeFileWriter::OpenResult::Opened);
    std::string tempName;
    for (const auto& item : fs::directory_iterator(root)) tempName = item.path().string();
    ASSERT_FALSE(tempName.empty());
    const int probe = ::open(tempName.c_str(), O_RDONLY);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the writer holds no lock";
    ASSERT_EQ(sweeper.Open(root, "b.bin", error), TreeFileWriter::OpenResult::Opened);
    EXPECT_EQ(sweeper.RemoveAbandonedFiles(), 0u);
    ASSERT_TRUE(writer.Write("a", 1));
    ASSERT_TRUE(writer.Commit(error)) << error;
    // The lock went with the last descriptor, after the rename.
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    EXPECT_EQ(ReadFile(root + "/a.bin"), "a");
#endif
}

TEST(TreeFileWriterTest, EntriesInTheWayAreReplacedOrRefusedNeverFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "lays symbolic links and a FIFO: a Windows folder holds no FIFO, and Wine's "
                    "links report success and leave nothing to follow; Win32TreeFile checks "
                    "linked folders and read-only targets";
#else
    // Both ways a file takes its name: linked in from unnamed, renamed from a temporary name.
    for (const bool namedFromOpen : {false, true}) {
        SCOPED_TRACE(namedFromOpen ? "named from Open" : "unnamed until Commit");
        const NamedTemporaryFiles named(namedFromOpen);
        ScratchFolder scratch;
        const std::string root = scratch / "root";
        const std::string outside = scratch / "outside";
        WriteFile(outside + "/victim.txt", "precious");
        fs::create_directories(root + "/folder");
        fs::create_symlink(outside + "/victim.txt", root + "/link.txt");
        fs::create_symlink(outside, root + "/linked");
        ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
        WriteFile(root + "/file", "a file");

        struct Case {
            const char* path;
            TreeFileWriter::OpenResult open;
            bool commits;
        };
        const Case cases[] = {
            {"link.txt", TreeFileWriter::OpenResult::Opened, true},  // the link itself is replaced
            {"fifo", TreeFileWriter::OpenResult::Opened, true},
            {"folder", TreeFileWriter::OpenResult::Opened, false},  // a folder stays
            {"linked/x.txt", TreeFileWriter::OpenResult::FolderFailed, false},
            {"fifo/x.txt", TreeFileWriter::OpenResult::FolderFailed, false},
            {"file/x.txt", TreeFileWriter::OpenResult::FolderFailed, false},
            {"../outside/x.txt", TreeFileWriter::OpenResult::FileFailed, false},
            {"a//b", TreeFileWriter::OpenResult::FileFailed, false},
            {"", TreeFileWriter::OpenResult::FileFailed, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            TreeFileWriter writer;
            std::string error;
            ASSERT_EQ(writer.Open(root, c.path, error), c.open);
            if (c.open != TreeFileWriter::OpenResult::Opened) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            ASSERT_TRUE(writer.Write("mine", 4));
            EXPECT_EQ(writer.Commit(error), c.commits) << error;
            if (c.commits) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root + "/" + c.path)));
                EXPECT_EQ(ReadFile(root + "/" + c.path), "mine");
            }
        }
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(root + "/folder")));
        EXPECT_EQ(ReadFile(outside + "/victim.txt"), "precious");
        EXPECT_EQ(Entries(outside), 1u);
        // No temporary file is left of the writers that failed.
        EXPECT_EQ(Entries(root), 5u);
    }
#endif
}

TEST(TreeFileWriterTest, AMissingRootAndFoldersAreMade) {
    ScratchFolder scratch;
    const std::string root = scratch / "new root/deeper";
    TreeFileWriter writer;
    std::string error;
    ASSERT_EQ(writer.Open(root, "a/b/c.txt", error), TreeFileWriter::OpenResult::Opened) << error;
    ASSERT_TRUE(writer.Commit(error)) << error;
    EXPECT_TRUE(fs::is_regular_file(root + "/a/b/c.txt"));
    EXPECT_EQ(fs::file_size(root + "/a/b/c.txt"), 0u);
}

// Records what a writer made.
struct Journal final : platform::MadeEntryJournal {
    std::vector<std::string> made;
    std::vector<platform::EntryIdentity> identities;
    void FolderMade(const std::string& path, const platform::EntryIdentity& id) override {
        made.push_back("folder " + path);
        identities.push_back(id);
    }
    void FileMade(const std::string& path, const platform::EntryIdentity& id) override {
        made.push_back("file " + path);
        identities.push_back(id);
    }
    void FileReplaced(const std::string& path, const platform::EntryIdentity& before,
                      const platform::EntryIdentity& after) override {
        replaced.push_back(path);
        replacedIdentities.push_back({before, after});
    }
    std::vector<std::string> replaced;
    std::vector<std::pair<platform::EntryIdentity, platform::EntryIdentity>> replacedIdentities;
};

bool WriteThrough(TreeFileWriter& writer, const std::string& root, const std::string& relative,
                  const std::string& bytes) {
    std::string error;
    return writer.Open(root, relative, error) == TreeFileWriter::OpenResult::Opened &&
           writer.Write(bytes.data(), bytes.size()) && writer.Commit(error);
}

// Folders kept from one file to the next are used again only while their names still lead to
// them: whatever happened to a folder between two files, the second lands where its path leads
// now, and nothing lands in a folder that was renamed away. (On Windows a held folder cannot
// be renamed at all; the root's own parent, which is not held, can.)
TEST(TreeFileWriterTest, KeptFoldersServeTheNextFileOnlyWhileTheirNamesLeadToThem) {
    struct Case {
        const char* name;
        // From, to, relative to the scratch folder; none for nothing.
        const char* from;
        const char* to;
        // Made at from once the rename went through.
        bool remake;
    } cases[] = {
        {"nothing changed", nullptr, nullptr, false},
        {"a folder renamed away", "base/root/a", "moved", false},
        {"a folder renamed away and another made in its place", "base/root/a", "moved", true},
        {"a deeper folder renamed away", "base/root/a/b", "moved", false},
        {"the root renamed away", "base/root", "moved", false},
        {"the root's parent renamed away", "base", "moved", false},
        {"the root's parent renamed away and another made", "base", "moved", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string root = scratch / "base/root";
        platform::TreeFolders folders;
        {
            TreeFileWriter first;
            first.SetFolders(&folders);
            ASSERT_TRUE(WriteThrough(first, root, "a/b/one.txt", "one"));
        }
        if (c.from != nullptr) {
            std::error_code ec;
            fs::rename(scratch / c.from, scratch / c.to, ec);
            if (!ec && c.remake) fs::create_directories(scratch / c.from);
        }
        TreeFileWriter second;
        Journal journal;
        second.SetJournal(&journal);
        second.SetFolders(&folders);
        ASSERT_TRUE(WriteThrough(second, root, "a/b/two.txt", "two"));
        EXPECT_EQ(ReadFile(root + "/a/b/two.txt"), "two");
        // Told with the identity its name reads as, however its folders were reached.
        ASSERT_FALSE(journal.identities.empty());
        EXPECT_EQ(journal.identities.back(), platform::IdentityOfEntry(root + "/a/b/two.txt"));
        for (const auto& item : fs::recursive_directory_iterator(scratch.Path())) {
            EXPECT_FALSE(item.path().filename() == "two.txt" &&
                         fs::path(item.path()).parent_path() != fs::path(root + "/a/b"))
                << "landed in " << item.path().string();
        }
        // Another file in a folder the first did not use, and back: the kept ones are let go.
        TreeFileWriter third;
        third.SetFolders(&folders);
        ASSERT_TRUE(WriteThrough(third, root, "c/three.txt", "three"));
        ASSERT_TRUE(WriteThrough(third, root, "a/b/four.txt", "four"));
        EXPECT_EQ(ReadFile(root + "/c/three.txt"), "three");
        EXPECT_EQ(ReadFile(root + "/a/b/four.txt"), "four");
    }
}

// A folder swapped for a link between two files is refused as on a first entry, and nothing is
// written where the link leads.
TEST(TreeFileWriterTest, AKeptFolderSwappedForALinkIsNeverEntered) {
#ifdef _WIN32
    GTEST_SKIP() << "lays a symbolic link, which Wine reports made and leaves nothing to follow; "
                    "a held folder cannot be renamed on Windows (KeptFoldersServeTheNextFile...)";
#else
    for (const char* swapped : {"a", "a/b"}) {
        SCOPED_TRACE(swapped);
        ScratchFolder scratch;
        const std::string root = scratch / "root";
        const std::string outside = scratch / "outside";
        fs::create_directories(outside + "/b");
        platform::TreeFolders folders;
        TreeFileWriter writer;
        writer.SetFolders(&folders);
        ASSERT_TRUE(WriteThrough(writer, root, "a/b/one.txt", "one"));
        fs::rename(root + "/" + swapped, scratch / "moved");
        fs::create_symlink(std::string(swapped) == std::string("a") ? outside : outside + "/b",
                           root + "/" + swapped);
        std::string error;
        EXPECT_EQ(writer.Open(root, "a/b/two.txt", error),
                  TreeFileWriter::OpenResult::FolderFailed);
        EXPECT_EQ(Entries(outside + "/b"), 0u);
        for (const auto& item : fs::recursive_directory_iterator(scratch.Path()))
            EXPECT_NE(item.path().filename(), "two.txt") << item.path().string();
    }
#endif
}

// The journal hears of each folder a writer made and each file that took a free name, with the
// identity the entry has; never of what was there before, replaced or not.
TEST(TreeFileWriterTest, TheJournalHearsOnlyOfWhatTheWriterMade) {
#ifdef _WIN32
    GTEST_SKIP() << "lays a symbolic link, which Wine reports made and leaves nothing to follow; "
                    "Win32TreeFile has this journal case with Windows entries";
#else
    // Both ways a file takes its name: linked in from unnamed, renamed from a temporary name.
    for (const bool namedFromOpen : {false, true}) {
        SCOPED_TRACE(namedFromOpen ? "named from Open" : "unnamed until Commit");
        const NamedTemporaryFiles named(namedFromOpen);
        ScratchFolder scratch;
        const std::string root = scratch / "new root/deeper";
        Journal journal;
        TreeFileWriter writer;
        writer.SetJournal(&journal);
        ASSERT_TRUE(WriteThrough(writer, root, "a/b/c.txt", "c"));
        const std::vector<std::string> first = {"folder " + scratch / "new root", "folder " + root,
                                                "folder " + root + "/a", "folder " + root + "/a/b",
                                                "file " + root + "/a/b/c.txt"};
        EXPECT_EQ(journal.made, first);
        ASSERT_EQ(journal.identities.size(), 5u);
        EXPECT_EQ(journal.identities[3], *platform::IdentityOfEntry(root + "/a/b"));
        EXPECT_EQ(journal.identities[4], *platform::IdentityOfEntry(root + "/a/b/c.txt"));

        // Replacing its own file, a file of the user's, a link; a writer that never commits.
        WriteFile(root + "/a/mine.txt", "mine");
        fs::create_symlink(root + "/a/mine.txt", root + "/a/link");
        EXPECT_TRUE(WriteThrough(writer, root, "a/b/c.txt", "again"));
        EXPECT_TRUE(WriteThrough(writer, root, "a/mine.txt", "replaced"));
        EXPECT_TRUE(WriteThrough(writer, root, "a/link", "replaced"));
        {
            TreeFileWriter dropped;
            dropped.SetJournal(&journal);
            std::string error;
            ASSERT_EQ(dropped.Open(root, "a/new/dropped.txt", error),
                      TreeFileWriter::OpenResult::Opened);
        }
        ASSERT_EQ(journal.made.size(), 6u);
        EXPECT_EQ(journal.made.back(), "folder " + root + "/a/new") << "the folder was made";
        EXPECT_EQ(ReadFile(root + "/a/mine.txt"), "replaced");
        // Each replacement tells which entry gave up the name and which took it.
        EXPECT_EQ(journal.replaced,
                  (std::vector<std::string>{root + "/a/b/c.txt", root + "/a/mine.txt",
                                            root + "/a/link"}));
        ASSERT_EQ(journal.replacedIdentities.size(), 3u);
        EXPECT_EQ(journal.replacedIdentities[0].first, journal.identities[4]);
        EXPECT_EQ(journal.replacedIdentities[0].second,
                  *platform::IdentityOfEntry(root + "/a/b/c.txt"));
        EXPECT_NE(journal.replacedIdentities[0].first, journal.replacedIdentities[0].second);
    }
#endif
}

// The file and its temporary file must fit NAME_MAX per name and PATH_MAX in all; beyond, the
// writer makes nothing at all.
TEST(TreeFileWriterTest, PathsLongerThanTheSystemTakesAreRefusedBeforeAnythingIsMade) {
#ifdef _WIN32
    GTEST_SKIP() << "counts against NAME_MAX and PATH_MAX; Win32TreeFile checks MAX_PATH";
#else
    ScratchFolder scratch;
    const std::string root = scratch / "root";
    fs::create_directories(root);
    // Folders of 200 characters up to just under PATH_MAX, then one of 1 to 201 characters:
    // never an empty one, which the random length of the scratch folder's name could otherwise
    // make (and "//" is refused for itself, not for its length).
    const auto deepPath = [&root](size_t total, size_t nameLength) {
        std::string relative;
        while (root.size() + 1 + relative.size() + 202 + nameLength < total)
            relative += std::string(200, 'd') + "/";
        const size_t pad = total - (root.size() + 1 + relative.size() + nameLength) - 1;
        return relative + std::string(pad, 'e') + "/" + std::string(nameLength, 'n');
    };
    struct Case {
        const char* name;
        std::string relative;
        TreeFileWriter::OpenResult result;
    };
    const Case cases[] = {
        {"a name of 255", std::string(255, 'n'), TreeFileWriter::OpenResult::Opened},
        {"a name of 256", std::string(256, 'n'), TreeFileWriter::OpenResult::PathTooLong},
        {"a folder name of 256", std::string(256, 'f') + "/a",
         TreeFileWriter::OpenResult::PathTooLong},
        {"a path of PATH_MAX - 1", deepPath(PATH_MAX - 1, 40), TreeFileWriter::OpenResult::Opened},
        {"a path of PATH_MAX", deepPath(PATH_MAX, 40), TreeFileWriter::OpenResult::PathTooLong},
        // The temporary file's name (30 characters) is longer than the file's own.
        {"a short name whose temporary file would not fit", deepPath(PATH_MAX - 29, 1),
         TreeFileWriter::OpenResult::PathTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.relative.size() + root.size() + 1, PATH_MAX + 1u);
        TreeFileWriter writer;
        Journal journal;
        writer.SetJournal(&journal);
        std::string error;
        ASSERT_EQ(writer.Open(root, c.relative, error), c.result) << error;
        if (c.result == TreeFileWriter::OpenResult::Opened) {
            ASSERT_TRUE(writer.Commit(error)) << error;
            EXPECT_EQ(journal.made.back(), "file " + root + "/" + c.relative);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(journal.made.empty());
        }
        fs::remove_all(root);
        fs::create_directories(root);
    }
#endif
}

// The clean-up of a folder no writer has open: entered without following links, never made,
// and the names the list gives stay whatever their shape.
TEST(RemoveAbandonedTreeFilesTest, ListedNamesStayAndNothingIsMadeOrFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "lays a linked folder, which Wine reports made and leaves nothing to follow";
#else
    ScratchFolder scratch;
    const std::string root = scratch / "root";
    const std::string outside = scratch / "outside";
    WriteFile(root + "/sub/.kelvane-00000000000000a1.part", "left");
    WriteFile(root + "/sub/.kelvane-00000000000000a2.part", "listed");
    WriteFile(root + "/.kelvane-00000000000000a3.part", "left at the top");
    WriteFile(outside + "/.kelvane-00000000000000a4.part", "outside");
    fs::create_symlink(outside, root + "/linked");
    EXPECT_EQ(platform::RemoveAbandonedTreeFiles(root, "sub", {".kelvane-00000000000000a2.part"}),
              1u);
    EXPECT_FALSE(fs::exists(root + "/sub/.kelvane-00000000000000a1.part"));
    EXPECT_EQ(ReadFile(root + "/sub/.kelvane-00000000000000a2.part"), "listed");
    EXPECT_EQ(ReadFile(root + "/.kelvane-00000000000000a3.part"), "left at the top");
    EXPECT_EQ(platform::RemoveAbandonedTreeFiles(root, "", {}), 1u);
    EXPECT_EQ(platform::RemoveAbandonedTreeFiles(root, "linked", {}), 0u);
    EXPECT_EQ(ReadFile(outside + "/.kelvane-00000000000000a4.part"), "outside");
    EXPECT_EQ(platform::RemoveAbandonedTreeFiles(root, "missing/deeper", {}), 0u);
    EXPECT_EQ(platform::RemoveAbandonedTreeFiles(scratch / "no root", "", {}), 0u);
    EXPECT_FALSE(fs::exists(root + "/missing"));
    EXPECT_FALSE(fs::exists(scratch / "no root"));
#endif
}

TEST(ReadTreeFileTest, ReadsOnlyARegularFileOfTheGivenSizeReachedWithoutLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "lays symbolic links and a FIFO: a Windows folder holds no FIFO, and Wine's "
                    "links report success and leave nothing to follow";
#else
    ScratchFolder scratch;
    const std::string root = scratch / "root";
    const std::string outside = scratch / "outside";
    WriteFile(root + "/sub/a.txt", "hello");
    WriteFile(outside + "/b.txt", "hello");
    fs::create_symlink(outside + "/b.txt", root + "/link.txt");
    fs::create_symlink(outside, root + "/linked");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);

    struct Case {
        const char* path;
        std::optional<uint64_t> size;
        bool reads;
    };
    const Case cases[] = {
        {"sub/a.txt", 5, true},
        {"sub/a.txt", std::nullopt, true},
        {"sub/a.txt", 4, false},
        {"sub/none.txt", std::nullopt, false},
        {"sub", std::nullopt, false},
        {"link.txt", 5, false},
        {"linked/b.txt", 5, false},
        {"fifo", std::nullopt, false},  // must return at once, not wait for a writer
        {"./sub/a.txt", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string seen;
        const bool read = platform::ReadTreeFile(
            root, c.path, c.size, 2, [&seen](const unsigned char* data, size_t size) {
                seen.append(reinterpret_cast<const char*>(data), size);
                return true;
            });
        EXPECT_EQ(read, c.reads);
        if (c.reads) {
            EXPECT_EQ(seen, "hello");
        }
    }
    // A sink that stops early ends the read as failed.
    EXPECT_FALSE(platform::ReadTreeFile(root, "sub/a.txt", 5, 2,
                                        [](const unsigned char*, size_t) { return false; }));
#endif
}

// One look over a list in a fresh or half-filled folder: the first missing folder on a file's way
// answers for every file below it, and only a folder that is missing counts.
TEST(ReadTreeFileTest, AFolderFoundMissingAnswersForTheFilesBelowItForTheRestOfTheLook) {
    ScratchFolder scratch;
    const std::string root = scratch / "root";
    WriteFile(root + "/here/a.txt", "a");
    WriteFile(root + "/file", "in the way");
    WriteFile(root + "/gonex/w.txt", "w");
    const auto read = [](const std::string& at, const std::string& path,
                         platform::TreeMissingFolders& missing) {
        return platform::ReadTreeFile(
            at, path, std::nullopt, 16, [](const unsigned char*, size_t) { return true; },
            &missing);
    };

    platform::TreeMissingFolders missing;
    struct Step {
        const char* path;
        bool reads;
        // Made after the step, to tell a remembered answer from a look.
        const char* thenMade;
    };
    const Step steps[] = {
        {"gone/deeper/x.txt", false, "gone/deeper/x.txt"},
        {"gone/deeper/x.txt", false, nullptr},  // remembered: "gone" was missing
        {"gone/y.txt", false, nullptr},
        {"here/none.txt", false, "here/none.txt"},  // a missing file is no missing folder
        {"here/none.txt", true, nullptr},
        {"here/lost/z.txt", false, "here/lost/z.txt"},
        {"here/lost/z.txt", false, nullptr},
        {"here/a.txt", true, nullptr},
        {"file/x.txt", false, nullptr},  // something else in the way is not missing
        {"gonex/w.txt", true, nullptr},  // "gone" is no folder of this path
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        EXPECT_EQ(read(root, step.path, missing), step.reads);
        if (step.thenMade != nullptr) WriteFile(root + "/" + step.thenMade, "made");
    }
    std::remove((root + "/file").c_str());
    WriteFile(root + "/file/x.txt", "now a folder");
    EXPECT_TRUE(read(root, "file/x.txt", missing));
    // Another look, or another root, looks again.
    platform::TreeMissingFolders fresh;
    EXPECT_TRUE(read(root, "gone/deeper/x.txt", fresh));
    EXPECT_TRUE(read(root, "here/lost/z.txt", fresh));

    // A root that is not there answers for everything below it.
    const std::string later = scratch / "later";
    EXPECT_FALSE(read(later, "here/a.txt", missing));
    WriteFile(later + "/here/a.txt", "a");
    EXPECT_FALSE(read(later, "here/a.txt", missing));
    EXPECT_FALSE(read(later, "b.txt", missing));
    EXPECT_TRUE(read(root, "gone/deeper/x.txt", missing)) << "what another root held is gone";
}

}  // namespace
