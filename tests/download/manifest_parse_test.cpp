#include <gtest/gtest.h>

#include "download/remote_manifest.h"

namespace {

const std::u16string kDir = u"/srv/游戏";

TEST(StripWhiteSpaceTest, TakesEveryWhiteSpaceKindOffBothEnds) {
    EXPECT_EQ(StripWhiteSpace(" \t1.2.3\r\n"), "1.2.3");
    EXPECT_EQ(StripWhiteSpace("\v\f 1 2 \n"), "1 2");
    EXPECT_EQ(StripWhiteSpace(" \t\r\n\v\f"), "");
    EXPECT_EQ(StripWhiteSpace(""), "");
}

TEST(ParseFileListTest, ReadsEntriesWithJsoncppConversions) {
    const auto entries = ParseFileList(42, kDir, "v1", R"(// a comment is allowed
        {"extra": 1, "files": [
          {"path": "a/b.txt", "file_size": 12, "crc": "0A1B2C3D", "other": []},
          {"path": 7, "file_size": true, "crc": 99},
          {"path": "frac", "file_size": 3.9},
          null,
          {}
        ]})");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].gameId, 42);
    EXPECT_EQ(entries[0].version, "v1");
    EXPECT_EQ(entries[0].installDir, "/srv/游戏");
    EXPECT_EQ(entries[0].path, "a/b.txt");
    EXPECT_EQ(entries[0].fileSize, 12u);
    EXPECT_EQ(entries[0].crc, "0A1B2C3D");
    EXPECT_EQ(entries[1].path, "7");
    EXPECT_EQ(entries[1].fileSize, 1u);
    EXPECT_EQ(entries[1].crc, "99");
    EXPECT_EQ(entries[2].fileSize, 3u);
    EXPECT_EQ(entries[2].crc, "");
    // A null element reads as an entry with every member missing.
    EXPECT_EQ(entries[3].path, "");
    EXPECT_EQ(entries[3].fileSize, 0u);
    EXPECT_EQ(entries[4].path, "");
}

TEST(ParseFileListTest, OneBadElementOrShapeVoidsTheWholeList) {
    const std::string good = R"({"path": "ok.bin", "file_size": 1, "crc": "00000000"})";
    const std::string bodies[] = {
        "",
        "not json",
        R"([{"files": []}])",
        R"({"files": {"path": "a"}})",
        R"({"nofiles": []})",
        R"({"files": []})",
        "{\"files\": [" + good + R"(, {"path": "b", "file_size": "12"}]})",
        "{\"files\": [" + good + R"(, {"path": "b", "file_size": -1}]})",
        "{\"files\": [" + good + R"(, {"path": "b", "file_size": 1e30}]})",
        "{\"files\": [" + good + R"(, {"path": ["b"], "file_size": 1}]})",
        "{\"files\": [" + good + R"(, {"path": "b", "crc": {}}]})",
        "{\"files\": [" + good + R"(, 5]})",
        "{\"files\": [" + good + R"(, "b.txt"]})",
        // Paths that would leave the install folder.
        "{\"files\": [" + good + R"(, {"path": "/etc/cron.d/x", "file_size": 1}]})",
        "{\"files\": [" + good + R"(, {"path": "../x", "file_size": 1}]})",
        "{\"files\": [" + good + R"(, {"path": "a/../../x", "file_size": 1}]})",
        "{\"files\": [" + good + R"(, {"path": "a\\..\\x", "file_size": 1}]})",
        "{\"files\": [" + good + R"(, {"path": "a\u0000b", "file_size": 1}]})",
    };
    for (const std::string& body : bodies) {
        EXPECT_TRUE(ParseFileList(1, kDir, "v", body).empty()) << body;
    }
    // Nesting deep enough to exhaust a recursive reader's stack is refused, not followed.
    const std::string deep =
        "{\"files\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_TRUE(ParseFileList(1, kDir, "v", deep).empty());
    EXPECT_EQ(ParseFileList(1, kDir, "v", "{\"files\": [" + good + "]}").size(), 1u);
}

}  // namespace
