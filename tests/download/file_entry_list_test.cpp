// The compact form of file lists: every entry comes back exactly as it went in, whatever its
// texts, wherever it falls in the blocks, however the lists were joined; and the worst shape a
// list can have (the most entries per byte of text) stays well inside its memory budget.
#include "download/file_entry_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "download/remote_manifest.h"
#include "tests/download/tree_file_list.h"

namespace {

FileEntry Entry(int32_t gameId, std::string version, std::string installDir, std::string path,
                std::string listedPath, std::string crc, uint64_t fileSize, bool sizeUnknown) {
    FileEntry entry;
    entry.gameId = gameId;
    entry.version = std::move(version);
    entry.installDir = std::move(installDir);
    entry.path = std::move(path);
    entry.listedPath = std::move(listedPath);
    entry.crc = std::move(crc);
    entry.fileSize = fileSize;
    entry.sizeUnknown = sizeUnknown;
    return entry;
}

// Entries at the edges of what a record holds: empty and long texts (lengths of one, two and
// three bytes, one larger than a text block), listed spellings equal to the path, other than
// it or empty beside a path, bytes of every kind, sizes at 0 and at the top with both readings
// of "unknown", and list-wide fields that change from one entry to the next.
std::vector<FileEntry> TrickyEntries() {
    const std::string dir = "C:\\Program Files (x86)\\Steam";
    const std::string nul("a\0b", 3);
    std::vector<FileEntry> entries = {
        Entry(24197, "1.0", dir, "", "", "", 0, true),
        Entry(24197, "1.0", dir, "", "", "", 0, false),
        Entry(24197, "1.0", dir, "", "", "", 7, true),
        Entry(24197, "1.0", dir, "", "/", "", 0, true),
        Entry(24197, "1.0", dir, "a.txt", "a.txt", "0000abcd", 3, false),
        Entry(24197, "1.0", dir, "a.txt", "", "0000abcd", 3, false),
        Entry(24197, "1.0", dir, "bin/x.dll", "bin//x.dll", "", 1, false),
        Entry(24197, "1.0", dir, "lead.txt", "/lead.txt", "\"\\\b\f\n\r\t", 0, true),
        Entry(24197, "1.0", dir, "\xE6\x95\xB0\xE6\x8D\xAE/x", "./\xE6\x95\xB0\xE6\x8D\xAE/x", nul,
              UINT64_MAX, false),
        Entry(24197, "1.0", dir, "a.txt", "a.txt", "0000abcd", 3, false),  // a duplicate
        Entry(24197, "1.0", dir, std::string(127, 'p'), std::string(128, 'l'),
              std::string(16383, 'c'), 1ull << 40, false),
        Entry(24197, "1.0", dir, std::string(16384, 'q'), std::string(16384, 'q'), "", 5, true),
        Entry(24197, "1.0", dir, std::string(300 * 1024, 'r'), "", "x", 9, false),
        Entry(332904061, "1.0", dir, "a.txt", "a.txt", "", 3, false),
        Entry(332904061, "2.0", dir, "a.txt", "a.txt", "", 3, false),
        Entry(332904061, "2.0", "", "a.txt", "a.txt", "", 3, false),
        Entry(24197, "1.0", dir, "back", "back", "", 0, true),
        Entry(0, "", "", "", "", "", 0, false),
    };
    return entries;
}

void ExpectSame(const FileEntryList& list, const std::vector<FileEntry>& entries) {
    ASSERT_EQ(list.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(list[i] == entries[i]);
        EXPECT_TRUE(list.View(i) == entries[i]);
    }
    size_t n = 0;
    for (const FileEntry& entry : list) EXPECT_TRUE(entry == entries[n++]);
    EXPECT_EQ(n, entries.size());
    EXPECT_TRUE(list == entries);
}

TEST(FileEntryListTest, GivesBackEveryEntryExactlyAsItWentIn) {
    const std::vector<FileEntry> tricky = TrickyEntries();
    // Repeated past the records' block size, so that entries fall on every side of a block's
    // edge, and the blocks of texts fill up and begin again.
    std::vector<FileEntry> entries;
    for (size_t round = 0; entries.size() < 9000; ++round) {
        for (FileEntry entry : tricky) {
            if (entry.path.size() > 1000) {
                if (round % 50 != 0) continue;  // the long ones a few times only
            } else {
                entry.path += std::to_string(round);
            }
            entries.push_back(std::move(entry));
        }
    }
    FileEntryList list;
    for (const FileEntry& entry : entries) list.Add(entry);
    ExpectSame(list, entries);
    // Handed on (the ends given back) and added to again, in its last list and in new ones.
    list.ShrinkToFit();
    ExpectSame(list, entries);
    for (size_t i = 0; i < 3; ++i) {
        FileEntry more = entries.back();
        more.path += "more" + std::to_string(i);
        list.Add(more);
        entries.push_back(more);
    }
    for (const FileEntry& entry : tricky) {
        list.Add(entry);
        entries.push_back(entry);
    }
    ExpectSame(list, entries);
}

TEST(FileEntryListTest, JoinedListsAreTheirEntriesInOrderAndTheSourcesAreLeftEmpty) {
    const std::vector<FileEntry> tricky = TrickyEntries();
    FileEntryList combined;
    std::vector<FileEntry> expected;
    for (const size_t n : {size_t{5000}, size_t{0}, size_t{3}, size_t{4096}}) {
        FileEntryList part;
        for (size_t i = 0; i < n; ++i) {
            FileEntry entry = tricky[i % 10];
            entry.path += std::to_string(i);
            part.Add(entry);
            expected.push_back(entry);
        }
        part.ShrinkToFit();
        combined.Append(std::move(part));
        EXPECT_TRUE(part.empty());
        ExpectSame(combined, expected);
    }
    FileEntryList other;
    for (const FileEntry& entry : expected) other.Add(entry);
    EXPECT_TRUE(combined == other);
    other.Add(tricky[0]);
    EXPECT_FALSE(combined == other);
    combined.Clear();
    EXPECT_TRUE(combined.empty());
    EXPECT_EQ(combined.begin(), combined.end());
}

TEST(FileQueueTest, HoldsPositionsInASharedListAndACopyHoldsOnlyWhatIsLeft) {
    std::vector<FileEntry> entries = TrickyEntries();
    auto list = std::make_shared<FileEntryList>();
    for (const FileEntry& entry : entries) list->Add(entry);
    FileQueue queue(list, {4, 9, 0, 4});
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_TRUE(queue.front() == entries[4]);
    queue.pop_front();
    FileQueue copy = queue;
    queue.pop_front();
    ASSERT_EQ(copy.size(), 3u);
    const std::vector<size_t> left = {9, 0, 4};
    size_t n = 0;
    for (const FileEntry& entry : copy) EXPECT_TRUE(entry == entries[left[n++]]);
    EXPECT_TRUE(copy.View(2) == entries[4]);
    EXPECT_TRUE(queue.front() == entries[0]);
    queue.pop_front();
    queue.pop_front();
    EXPECT_TRUE(queue.empty());
    // The list lives while a queue holds it.
    list.reset();
    EXPECT_TRUE(copy.front() == entries[9]);
    const FileQueue own(entries);
    ASSERT_EQ(own.size(), entries.size());
    n = 0;
    for (const FileEntry& entry : own) EXPECT_TRUE(entry == entries[n++]);
}

// What the reader makes of elements at the edges is what the whole tree of the list gives, also
// in lists long enough to fill many blocks.
TEST(FileEntryListTest, ParsedListsAreWhatTheTreeOfTheListGives) {
    const char* const elements[] = {
        R"({})",
        R"(null)",
        R"({"path": "a\/b", "crc": "\"\\\b\f\n\r\t\u0000x"})",
        R"({"path": "./\u6570\u636e/x", "file_size": 1099511627776})",
        R"({"path": "//etc/x", "file_size": 0, "crc": 12})",
        R"({"path": "a", "file_size": 1.5, "crc": 3.25})",
        R"({"path": "a", "path": "bin//a", "file_size": true})",
        R"({"path": "a"})",
        R"({"file_size": 4, "crc": "0000abcd"})",
    };
    std::string body = R"({"files": [)";
    const std::string longPath(200 * 1024, 'x');
    for (size_t i = 0; i < 6000; ++i) {
        if (i != 0) body += ",";
        body += i == 2999 ? R"({"path": ")" + longPath + R"("})" : elements[i % 9];
    }
    body += "]}";
    const FileEntryList parsed = ParseFileList(24197, u"/srv/游戏", "1.0", body);
    ASSERT_EQ(parsed.size(), 6000u);
    EXPECT_TRUE(parsed == download_test::TreeParseFileList(24197, u"/srv/游戏", "1.0", body));
    EXPECT_EQ(parsed[2999].path, longPath);
    EXPECT_EQ(parsed[4].listedPath, "//etc/x");
    EXPECT_EQ(parsed[4].crc, "12");
}

// A list of the smallest elements ("{}", three bytes each with the comma) holds the most entries
// a list of its size can: each must take few bytes for the whole list to stay far below 16
// times its text in memory. Here at a sixteenth of the 64 MiB bound (the benchmark reads the
// whole bound); every entry is an empty path, which the list accepts and the download refuses.
TEST(FileEntryListTest, TheMostEntriesAListCanHoldTakeLittleMoreThanARecordEach) {
    constexpr size_t kBytes = 4 << 20;
    std::string body = R"({"files": [{})";
    while (body.size() + 5 <= kBytes) body += ",{}";
    body += "]}";
    const size_t elements = (body.size() - 13) / 3 + 1;
    const FileEntryList parsed = ParseFileList(28238, u"/srv/game", "1.0", body);
    ASSERT_EQ(parsed.size(), elements);
    EXPECT_EQ(parsed[elements - 1].path, "");
    EXPECT_TRUE(parsed[elements - 1].sizeUnknown);
    // 16 bytes a record, the rest of a block at most, and the shared fields once.
    EXPECT_LE(parsed.HeldBytes(), elements * 16 + 64 * 1024 + 1024);
    EXPECT_LE(static_cast<double>(parsed.HeldBytes()) / static_cast<double>(body.size()), 6.0);
}

}  // namespace
