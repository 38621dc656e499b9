// Files below an install folder on Windows: Chinese names, names Windows would read as something
// else, links in the tree, and what an interrupted write leaves.
// clang-format off
#include "platform/tree_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/made_entry.h"
#include "platform/text.h"
#include "tests/windows/wide_path.h"
// clang-format on

namespace fs = std::filesystem;
using win_test::ReadFile;
using win_test::Utf8;

namespace {

// Exercises writing, reading, naming and cleaning files below an install folder. A writer opens a
// path relative to the root, which makes folders and a temporary file, takes the bytes, and
// replaces the target on Commit; a writer that goes away without Commit must leave the target as
// it was. The helpers wrap one such round and one read, and the tests count folder entries to show
// that no temporary file stays behind. Others put obstacles in the way, such as links, held files,
// read-only targets and reserved names, or attach a journal that records what was made.
bool Write(const fs::path& root, const std::string& relative, const std::string& bytes,
           bool commit = true) {
    platform::TreeFileWriter writer;
    std::string error;
    if (writer.Open(Utf8(root), relative, error) != platform::TreeFileWriter::OpenResult::Opened) {
        return false;
    }
    if (!writer.Write(bytes.data(), bytes.size())) return false;
    return !commit || writer.Commit(error);
}

// Gives no value when the read is refused, which keeps that apart from an empty file. A size, when
// given, must match the file's.
std::optional<std::string> Read(const fs::path& root, const std::string& relative,
                                std::optional<uint64_t> size = std::nullopt) {
    std::string out;
    if (!platform::ReadTreeFile(Utf8(root), relative, size, 3,
                                [&](const unsigned char* d, size_t n) {
                                    // Appends, so content that arrives in several pieces is joined
                                    // in order.
                                    out.append(reinterpret_cast<const char*>(d), n);
                                    return true;
                                })) {
        return std::nullopt;
    }
    return out;
}

// Counts files and folders directly inside, not deeper. A folder that does not exist throws, which
// fails the test.
size_t EntriesIn(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

class Win32TreeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The root lies one level below the folder made for the run, so tests can put files
        // "outside" the root and still have them removed. It is not created here: many tests rely
        // on the writer to make it.
        root_ = fs::temp_directory_path() /
                (L"kelvane 树 " + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount())) /
                L"安装 目录";
    }
    void TearDown() override {
        std::error_code ec;
        // Removes the parent, which takes the files beside the root along.
        fs::remove_all(root_.parent_path(), ec);
    }
    fs::path root_;
};

TEST_F(Win32TreeFile, WritesReplaceWholeFilesAndLeaveNothingBeside) {
    ASSERT_TRUE(Write(root_, "数据/角色/主角.bin", "old bytes"));
    ASSERT_TRUE(Write(root_, "数据/角色/主角.bin", "new"));
    EXPECT_EQ(ReadFile(root_ / L"数据" / L"角色" / L"主角.bin"), "new");
    EXPECT_EQ(EntriesIn(root_ / L"数据" / L"角色"), 1u);
    EXPECT_EQ(Read(root_, "数据/角色/主角.bin"), std::optional<std::string>("new"));
    EXPECT_EQ(Read(root_, "数据/角色/主角.bin", 3), std::optional<std::string>("new"));
    // The file holds 3 bytes, so a reader that expects 4 gets nothing rather than a shorter file.
    EXPECT_FALSE(Read(root_, "数据/角色/主角.bin", 4)) << "another size";
    EXPECT_FALSE(Read(root_, "数据/角色/none.bin"));

    // The helper's writer is destroyed on return without a Commit, which has to discard its
    // temporary file.
    ASSERT_TRUE(Write(root_, "数据/角色/主角.bin", "never committed", false));
    EXPECT_EQ(ReadFile(root_ / L"数据" / L"角色" / L"主角.bin"), "new");
    EXPECT_EQ(EntriesIn(root_ / L"数据" / L"角色"), 1u) << "the discarded temporary file is gone";
}

TEST_F(Win32TreeFile, NamesWindowsWouldReadAsSomethingElseAreRefused) {
    // These climb out of the root, name a drive or a stream, hit a device name with or without an
    // extension, or end in a dot or space that Windows drops. Empty parts and wildcards are
    // refused too. The superscript digits 1, 2 and 3 count as digits in COM and LPT names.
    for (const char* relative :
         {"a\\..\\..\\escape.txt", "C:/x.txt", "x:stream", "NUL", "nul.txt", "data/COM1",
          "lpt9.log", "CON", "trailing.", "trailing ", "../up.txt", "a//b", "", "wild*.txt",
          "COM\u00B9", "lpt\u00B2.log", "data/Com\u00B3.txt", "LPT\u00B9 .txt", "dir./x.txt"}) {
        platform::TreeFileWriter writer;
        std::string error;
        EXPECT_NE(writer.Open(Utf8(root_), relative, error),
                  platform::TreeFileWriter::OpenResult::Opened)
            << relative;
        EXPECT_FALSE(Read(root_, relative)) << relative;
    }
    EXPECT_FALSE(fs::exists(root_.parent_path() / L"escape.txt"));
}

TEST_F(Win32TreeFile, ARootTheSystemReadsAsAnotherFolderIsRefusedAndNothingIsMade) {
    // Windows drops dots and spaces at the end of a name, so "game." would open "game". The last
    // entry has such a name in the middle of the path.
    for (const wchar_t* name : {L"game.", L"game ", L"game. .", L"game./sub"}) {
        const fs::path root = root_ / name;
        platform::TreeFileWriter writer;
        std::string error;
        EXPECT_EQ(writer.Open(Utf8(root), "a.txt", error),
                  platform::TreeFileWriter::OpenResult::FolderFailed)
            << Utf8(root);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(Read(root, "a.txt"));
        EXPECT_FALSE(fs::exists(root_ / L"game")) << "the folder the system would have made";
    }
}

// Windows refuses to rename over a read-only file; the writer takes the attribute off its own
// target first. (Wine renames over it either way, so what shows here is that the attribute comes
// back when the replacement cannot go through, and that a replaced file is writable.)
TEST_F(Win32TreeFile, AReadOnlyTargetIsReplacedOrLeftAsItWas) {
    const fs::path target = root_ / L"bin" / L"游戏.dll";
    ASSERT_TRUE(Write(root_, "bin/游戏.dll", "old"));
    // Hidden is set along with read-only to show that all attributes come back, not just the one
    // that was taken off.
    ASSERT_TRUE(
        ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    {
        // Held open by someone who shares no deletion, as a running program holds its files.
        HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        platform::TreeFileWriter writer;
        std::string error;
        // Opening succeeds although the target is held, because the bytes go to a temporary file;
        // only Commit touches the target.
        ASSERT_EQ(writer.Open(Utf8(root_), "bin/游戏.dll", error),
                  platform::TreeFileWriter::OpenResult::Opened);
        ASSERT_TRUE(writer.Write("new", 3));
        EXPECT_FALSE(writer.Commit(error));
        ::CloseHandle(held);
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(::GetFileAttributesW(target.c_str()) &
                      (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        // The writer still exists at this point, so the failed Commit itself must have removed the
        // temporary file, not the destructor.
        EXPECT_EQ(EntriesIn(root_ / L"bin"), 1u);
    }
    // The same replacement with the handle closed: now it goes through.
    ASSERT_TRUE(Write(root_, "bin/游戏.dll", "new bytes"));
    EXPECT_EQ(ReadFile(target), "new bytes");
    EXPECT_FALSE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);

    // A read-only file that is also a hard link to a file outside: its attribute is that file's
    // too, and stays.
    const fs::path outside = root_.parent_path() / L"outside.dll";
    { std::ofstream(outside, std::ios::binary) << "theirs"; }
    ASSERT_TRUE(::SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_READONLY));
    const fs::path linked = root_ / L"bin" / L"linked.dll";
    // Both names lead to one file with one set of attributes, so clearing read-only through the
    // name in the tree would change the file outside.
    ASSERT_TRUE(::CreateHardLinkW(linked.c_str(), outside.c_str(), nullptr));
    // Whether this write goes through is left open; what counts is that the outside file keeps its
    // bytes and its attribute.
    Write(root_, "bin/linked.dll", "ours");
    EXPECT_EQ(ReadFile(outside), "theirs");
    EXPECT_TRUE(::GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32TreeFile, KeysAreEqualExactlyForNamesOfOneFile) {
    fs::create_directories(root_ / L"Long Folder Name");
    wchar_t shortPath[MAX_PATH] = {};
    // The system knows a short name only for a folder that exists, so the folder is made first.
    // Zero means failure.
    ASSERT_GT(::GetShortPathNameW((root_ / L"Long Folder Name").c_str(), shortPath, MAX_PATH), 0u);
    const std::string alias = Utf8(fs::path(shortPath).filename());
    ASSERT_NE(alias, "Long Folder Name");
    // Where the volume makes no short names the test stops here, since the alias cases below would
    // compare a name with itself.
    ASSERT_NE(alias.find('~'), std::string::npos) << alias;
    const std::string root = Utf8(root_);
    platform::TreeEntryKeys keys;
    // Of all these names only "Long Folder Name" exists on disk, so keys must also work for files
    // that are yet to be written. The pair with "Ä" and "ä" shows that ignoring case goes beyond
    // ASCII.
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"Bin/a.dll", "bin/A.DLL", true},
        {"数据/Ä.txt", "数据/ä.TXT", true},
        {"Long Folder Name/x.dll", alias + "/x.dll", true},
        {"long folder name/X.DLL", alias + "/x.dll", true},
        {"a.txt", "b.txt", false},
        {"Long Folder Name/x.dll", "Long Folder Name/y.dll", false},
        // No folder has this short name (yet): it names a folder of its own.
        {"Other Folder Name/x.dll", "OTHER~1/x.dll", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys.Key(root, c.a) == keys.Key(root, c.b), c.same) << c.a << " " << c.b;
    }
}

TEST_F(Win32TreeFile, AFolderAtTheFinalNameStays) {
    // A folder already has the name the file is to get. Opening does not notice, Commit must fail,
    // and the folder stays.
    fs::create_directories(root_ / L"pak" / L"file.bin");
    platform::TreeFileWriter writer;
    std::string error;
    ASSERT_EQ(writer.Open(Utf8(root_), "pak/file.bin", error),
              platform::TreeFileWriter::OpenResult::Opened);
    ASSERT_TRUE(writer.Write("x", 1));
    EXPECT_FALSE(writer.Commit(error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(root_ / L"pak" / L"file.bin"));
    // The one entry is that folder; the temporary file is already gone while the writer still
    // exists.
    EXPECT_EQ(EntriesIn(root_ / L"pak"), 1u);
    EXPECT_FALSE(Read(root_, "pak/file.bin"));
}

TEST_F(Win32TreeFile, ALinkedFolderInTheTreeIsNeverEntered) {
    const fs::path outside = root_.parent_path() / L"outside";
    fs::create_directories(outside);
    fs::create_directories(root_);
    std::ofstream(outside / L"secret.txt") << "keep";
    // Making a link can need a privilege the test's user lacks, so failure skips the test.
    if (!::CreateSymbolicLinkW((root_ / L"data").c_str(), outside.c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY)) {
        GTEST_SKIP() << "this system makes no folder links (" << ::GetLastError() << ")";
    }
    // Wine 8 reports success but leaves no link that can be followed; only a link that works
    // like one on Windows shows what this guards against.
    const DWORD attributes = ::GetFileAttributesW((root_ / L"data").c_str());
    // The reparse point attribute is what marks a link; a plain folder in its place would prove
    // nothing.
    const bool usable =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!usable) {
        // Whatever was made, nothing may be written through it.
        Write(root_, "data/secret.txt", "written");
        EXPECT_EQ(ReadFile(outside / L"secret.txt"), "keep");
        EXPECT_EQ(EntriesIn(outside), 1u);
        GTEST_SKIP() << "this system's folder links cannot be followed";
    }
    platform::TreeFileWriter writer;
    std::string error;
    // The refusal comes from Open, before any byte is taken, so no temporary file appears in the
    // linked folder either.
    EXPECT_EQ(writer.Open(Utf8(root_), "data/secret.txt", error),
              platform::TreeFileWriter::OpenResult::FolderFailed);
    EXPECT_FALSE(Read(root_, "data/secret.txt"));
    EXPECT_EQ(ReadFile(outside / L"secret.txt"), "keep");
    EXPECT_EQ(EntriesIn(outside), 1u);
}

// What a killed run leaves is cleared by the next writer in that folder; a file some other
// handle holds (another run still writing), folders and other names stay.
TEST_F(Win32TreeFile, OnlyTemporaryFilesNobodyHoldsAreCleared) {
    const fs::path folder = root_ / L"数据";
    const fs::path outside = root_.parent_path() / L"outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    std::ofstream(outside / L"victim.txt") << "precious";
    const auto put = [](const fs::path& path, const char* bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    // The form of a temporary name is ".kelvane-", 16 hex digits and ".part", 30 characters in
    // all. This is the only entry that has the form, lies in the folder written into and is held
    // by nobody.
    put(folder / L".kelvane-00000000000000aa.part", "stale");
    put(root_ / L".kelvane-00000000000000ab.part", "stale in a folder not written into");
    platform::TreeFileWriter live;
    std::string error;
    // This writer stays open through the clean-up and stands for another run at work: its
    // temporary file has the same form of name but must survive.
    ASSERT_EQ(live.Open(Utf8(root_), "数据/live.bin", error),
              platform::TreeFileWriter::OpenResult::Opened);
    ASSERT_TRUE(live.Write("live", 4));
    // Held open by a reader that shares with every other reader and writer.
    put(folder / L".kelvane-00000000000000ac.part", "held");
    const HANDLE held =
        ::CreateFileW((folder / L".kelvane-00000000000000ac.part").c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // A folder with a fitting name is not a temporary file, and its content must stay.
    fs::create_directories(folder / L".kelvane-00000000000000b1.part");
    put(folder / L".kelvane-00000000000000b1.part" / L"in.txt", "inside");
    // Near misses: too few digits, something in front of the name, something after it.
    put(folder / L".kelvane-0aa.part", "x");
    put(folder / L"x.kelvane-00000000000000aa.part", "x");
    put(folder / L".kelvane-00000000000000aa.part.bak", "x");
    // A link of the right name, where this system makes one that works (Wine 8 reports success
    // and makes none).
    const fs::path link = folder / L".kelvane-00000000000000b2.part";
    // A reported success is not enough: the link must also be there and carry the reparse point
    // attribute, or the check at the end would look for something that was never made.
    const bool linked = ::CreateSymbolicLinkW(link.c_str(), (outside / L"victim.txt").c_str(), 0) &&
                        ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES &&
                        (::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    // Taken before the second writer opens, so it includes the stale file and the first writer's
    // temporary file but not the second one's.
    const size_t made = EntriesIn(folder);

    platform::TreeFileWriter writer;
    ASSERT_EQ(writer.Open(Utf8(root_), "数据/new.bin", error),
              platform::TreeFileWriter::OpenResult::Opened);
    // The count of 1 also shows that opening a writer clears nothing by itself; the stale file was
    // still there to remove.
    EXPECT_EQ(writer.RemoveAbandonedFiles(), 1u);
    EXPECT_FALSE(fs::exists(folder / L".kelvane-00000000000000aa.part"));
    EXPECT_EQ(EntriesIn(folder), made);  // less the stale file, plus the new writer's own
    EXPECT_EQ(ReadFile(folder / L".kelvane-00000000000000ac.part"), "held");
    ::CloseHandle(held);
    EXPECT_EQ(ReadFile(folder / L".kelvane-00000000000000b1.part" / L"in.txt"), "inside");
    EXPECT_EQ(ReadFile(root_ / L".kelvane-00000000000000ab.part"),
              "stale in a folder not written into");
    EXPECT_EQ(ReadFile(outside / L"victim.txt"), "precious");
    EXPECT_EQ(EntriesIn(outside), 1u);
    if (linked) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(link))) << "a link named like a part file";
    }
    // Both writers still own their files.
    ASSERT_TRUE(writer.Write("new", 3));
    // Each Commit turns a temporary file into the final one, so the number of entries does not
    // change.
    ASSERT_TRUE(writer.Commit(error)) << error;
    ASSERT_TRUE(live.Commit(error)) << error;
    EXPECT_EQ(ReadFile(folder / L"new.bin"), "new");
    EXPECT_EQ(ReadFile(folder / L"live.bin"), "live");
    EXPECT_EQ(EntriesIn(folder), made);
}

// Records what a writer made.
struct Journal final : platform::MadeEntryJournal {
    std::vector<std::string> made;
    // Looks the identity up during the call, which checks that the folder already exists when it
    // is reported and is the one named.
    void FolderMade(const std::string& path, const platform::EntryIdentity& id) override {
        made.push_back("folder " + path);
        EXPECT_EQ(platform::IdentityOfEntry(path), std::optional<platform::EntryIdentity>(id));
    }
    void FileMade(const std::string& path, const platform::EntryIdentity& id) override {
        made.push_back("file " + path);
        // Remembers the file made last, so that a later replacement can be matched with it.
        identity = id;
    }
    void FileReplaced(const std::string& path, const platform::EntryIdentity& before,
                      const platform::EntryIdentity& after) override {
        made.push_back("replaced " + path);
        // Follows the replacement only when the replaced file is the remembered one. Replacing
        // some other file, such as one that was there before, leaves the identity alone.
        if (before == identity) identity = after;
    }
    platform::EntryIdentity identity;
};

TEST_F(Win32TreeFile, TheJournalHearsOnlyOfWhatTheWriterMade) {
    // Made without the journal, so neither this folder nor the file in it may be reported as made.
    fs::create_directories(root_ / L"数据");
    std::ofstream(root_ / L"数据" / L"mine.txt") << "mine";
    Journal journal;
    const auto write = [&](const std::string& relative, const std::string& bytes) {
        platform::TreeFileWriter writer;
        // Set before Open, because Open already makes folders and would otherwise do so
        // unrecorded.
        writer.SetJournal(&journal);
        std::string error;
        return writer.Open(Utf8(root_), relative, error) ==
                   platform::TreeFileWriter::OpenResult::Opened &&
               writer.Write(bytes.data(), bytes.size()) && writer.Commit(error);
    };
    ASSERT_TRUE(write("数据/新/a.bin", "a"));
    ASSERT_TRUE(write("数据/新/a.bin", "again"));
    ASSERT_TRUE(write("数据/MINE.TXT", "replaced"));
    const std::string folder = Utf8(root_ / L"数据" / L"新");
    const std::string file = folder + "\\a.bin";
    // The whole list is compared, so order matters and extra reports fail. "a.bin" is made once
    // and then replaced. The file that was there before is only ever replaced, and is reported in
    // the case the caller used, not the case on disk.
    EXPECT_EQ(journal.made,
              (std::vector<std::string>{"folder " + folder, "file " + file, "replaced " + file,
                                        "replaced " + Utf8(root_ / L"数据") + "\\MINE.TXT"}));
    // The replacement named the file that was made first, and the name leads to its successor.
    EXPECT_EQ(platform::IdentityOfEntry(file),
              std::optional<platform::EntryIdentity>(journal.identity));
    EXPECT_EQ(ReadFile(root_ / L"数据" / L"mine.txt"), "replaced");
}

// MAX_PATH is what the programs reading the folder build with: the file's path and its
// temporary file's (30 characters of name) must fit in 259 characters.
TEST_F(Win32TreeFile, PathsLongerThanMaxPathAreRefusedBeforeAnythingIsMade) {
    fs::create_directories(root_);
    const std::string root = Utf8(root_);
    const size_t rootLength = root_.wstring().size();
    // Keeps the subtraction in path() from wrapping: with a root of 149 characters, 259 - 149 - 2
    // - 40 still leaves a folder name of 68.
    ASSERT_LT(rootLength, 150u);
    const auto Chinese = [](size_t characters) {
        std::string text;
        // One UTF-16 unit but three bytes of UTF-8, so 40 of them add 120 bytes and only 40 units.
        for (size_t i = 0; i < characters; ++i) text += "游";
        return text;
    };
    // root + "\\" + folder + "\\" + name, total characters long.
    const auto path = [&](size_t total, size_t nameLength) {
        // The 2 stands for the separators. With a root of 60 characters, path(259, 40) gets a
        // folder of 157: 60 + 1 + 157 + 1 + 40 = 259.
        const size_t folder = total - rootLength - 2 - nameLength;
        return std::string(folder, 'd') + "/" + std::string(nameLength, 'n');
    };
    struct Case {
        const char* name;
        std::string relative;
        platform::TreeFileWriter::OpenResult result;
    };
    // With a one-character name the temporary file is the longer one. At 231 in all, the folder
    // and its separator take 230, and 230 + 30 = 260 is too long; at 230 it is 229 + 30 = 259,
    // which fits.
    const Case cases[] = {
        {"259 in all", path(259, 40), platform::TreeFileWriter::OpenResult::Opened},
        {"260 in all", path(260, 40), platform::TreeFileWriter::OpenResult::PathTooLong},
        {"a short name whose temporary file would not fit", path(259 - 28, 1),
         platform::TreeFileWriter::OpenResult::PathTooLong},
        {"a short name whose temporary file fits", path(259 - 29, 1),
         platform::TreeFileWriter::OpenResult::Opened},
        // 259 characters, though far more bytes in UTF-8.
        {"a Chinese name counts its characters",
         path(259, 40).substr(0, path(259, 40).size() - 40) + Chinese(40),
         platform::TreeFileWriter::OpenResult::Opened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TreeFileWriter writer;
        Journal journal;
        writer.SetJournal(&journal);
        std::string error;
        ASSERT_EQ(writer.Open(root, c.relative, error), c.result) << error;
        if (c.result == platform::TreeFileWriter::OpenResult::Opened) {
            ASSERT_TRUE(writer.Write("x", 1));
            ASSERT_TRUE(writer.Commit(error)) << error;
            // One folder and one file: the root is there already and is not reported.
            EXPECT_EQ(journal.made.size(), 2u);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(journal.made.empty());
            EXPECT_EQ(EntriesIn(root_), 0u) << "a folder was made";
        }
        // Starts each case with an empty root, which the count of 0 entries and the count of 2
        // reports both rely on.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
}

// The system reads names without regard to case: a listed name in another case is the same file
// and stays.
TEST_F(Win32TreeFile, TheCleanUpKeepsListedNamesInAnyCase) {
    fs::create_directories(root_ / L"数据");
    std::ofstream(root_ / L"数据" / L".kelvane-00000000000000a1.part") << "listed";
    std::ofstream(root_ / L"数据" / L".kelvane-00000000000000a2.part") << "left";
    // Works without a writer: it takes the root, a folder relative to it and the names to keep. Of
    // the two files only the unlisted one is removed, so the count is 1.
    EXPECT_EQ(
        platform::RemoveAbandonedTreeFiles(Utf8(root_), "数据", {".KELVANE-00000000000000A1.PART"}),
        1u);
    EXPECT_EQ(ReadFile(root_ / L"数据" / L".kelvane-00000000000000a1.part"), "listed");
    EXPECT_FALSE(fs::exists(root_ / L"数据" / L".kelvane-00000000000000a2.part"));
    // A folder that does not exist counts as nothing to remove and must not be made by looking
    // into it.
    EXPECT_EQ(platform::RemoveAbandonedTreeFiles(Utf8(root_), "无", {}), 0u);
    EXPECT_FALSE(fs::exists(root_ / L"无"));
}

}  // namespace
