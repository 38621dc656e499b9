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

TEST(ParseFileListTest, SizesThatCannotBeCountedVoidTheList) {
    struct Case {
        const char* name;
        std::string files;
        bool usable;
    };
    const Case cases[] = {
        {"largest size", R"({"path": "a", "file_size": 18446744073709551615})", true},
        {"2^64 as written", R"({"path": "a", "file_size": 18446744073709551616})", false},
        {"2^64 as a fraction", R"({"path": "a", "file_size": 18446744073709551616.0})", false},
        {"2^64 in exponent form", R"({"path": "a", "file_size": 1.8446744073709552e19})", false},
        {"just below 2^64", R"({"path": "a", "file_size": 1.8446744073709550e19})", true},
        {"sum wraps around",
         R"({"path": "a", "file_size": 9223372036854775808},
            {"path": "b", "file_size": 9223372036854775808})",
         false},
        {"sum reaches the largest",
         R"({"path": "a", "file_size": 9223372036854775808},
            {"path": "b", "file_size": 9223372036854775807})",
         true},
    };
    for (const Case& c : cases) {
        const auto entries = ParseFileList(1, kDir, "v", "{\"files\": [" + c.files + "]}");
        EXPECT_EQ(!entries.empty(), c.usable) << c.name;
    }
}

TEST(ParseFileListTest, AMissingSizeIsKnownAsMissing) {
    const auto entries = ParseFileList(1, kDir, "v", R"({"files": [
        {"path": "a"}, {"path": "b", "file_size": null}, {"path": "c", "file_size": 0}]})");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].sizeUnknown);
    EXPECT_TRUE(entries[1].sizeUnknown);
    EXPECT_FALSE(entries[2].sizeUnknown);
    EXPECT_EQ(entries[2].fileSize, 0u);
}

TEST(ParseFileListTest, HarmlessSpellingsBecomeOnePathAndEscapesStillVoidTheList) {
    const auto entries = ParseFileList(1, kDir, "v", R"({"files": [
        {"path": "./a.txt"}, {"path": "bin//x.dll"}, {"path": "bin/./y.dll"}]})");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "a.txt");
    EXPECT_EQ(entries[1].path, "bin/x.dll");
    EXPECT_EQ(entries[2].path, "bin/y.dll");
    for (const char* path : {"./../x", "a//../../x", "C:/Windows/x.dll", "a/", "//etc/x"}) {
        const std::string body =
            std::string(R"({"files": [{"path": "ok"}, {"path": ")") + path + R"("}]})";
        EXPECT_TRUE(ParseFileList(1, kDir, "v", body).empty()) << path;
    }
}

// Two listed names that differ only in bytes that are no character would become one Windows
// name; a list holding such a name is no list to follow, on either system.
TEST(ParseFileListTest, ANameThatIsNoTextVoidsTheList) {
    for (const char* path : {"a\xFF.txt", "\\udc00.txt", "dir\\udfff/x.txt"}) {
        const std::string body =
            std::string(R"({"files": [{"path": "ok.txt"}, {"path": ")") + path + R"("}]})";
        EXPECT_TRUE(ParseFileList(1, kDir, "v", body).empty()) << path;
    }
    // A surrogate pair is one character and stays.
    const auto entries =
        ParseFileList(1, kDir, "v", R"({"files": [{"path": "\ud83d\ude00.txt"}]})");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "\xF0\x9F\x98\x80.txt");
}

}  // namespace
