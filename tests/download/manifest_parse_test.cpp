/*
 * Checks how the JSON text of a file list becomes FileEntry records, and how StripWhiteSpace trims
 * text. ParseFileList takes a list whole or not at all: an empty result stands for refusal, so the
 * tests for bad elements put a good entry beside the bad one to show that it is dropped too.
 * Accepted entries carry the caller's game id, folder and version next to what the list says. The
 * last test feeds the same documents to TreeParseFileList as a reference and expects equal results
 * from both readers.
 */
#include <gtest/gtest.h>

#include "download/remote_manifest.h"
#include "tests/download/tree_file_list.h"

namespace {

// Passed in as UTF-16, while entries hold it as a narrow string; the two non-ASCII characters make
// the conversion show.
const std::u16string kDir = u"/srv/游戏";

TEST(StripWhiteSpaceTest, TakesEveryWhiteSpaceKindOffBothEnds) {
    EXPECT_EQ(StripWhiteSpace(" \t1.2.3\r\n"), "1.2.3");
    // Only the ends are trimmed: the blank between 1 and 2 stays.
    EXPECT_EQ(StripWhiteSpace("\v\f 1 2 \n"), "1 2");
    EXPECT_EQ(StripWhiteSpace(" \t\r\n\v\f"), "");
    EXPECT_EQ(StripWhiteSpace(""), "");
}

TEST(ParseFileListTest, ReadsEntriesWithJsoncppConversions) {
    // Five elements give five entries. In the second, the number 7 becomes the path "7", true the
    // size 1 and 99 the text "99"; in the third, 3.9 is cut to 3, not rounded to 4.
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
    // A missing path is kept as an empty one and does not void the list, unlike the listed path
    // "/", which a later test expects to be refused.
    EXPECT_EQ(entries[4].path, "");
}

TEST(ParseFileListTest, OneBadElementOrShapeVoidsTheWholeList) {
    // Stands first in the lists below, so an entry already read must be given up when a later
    // element turns out bad.
    const std::string good = R"({"path": "ok.bin", "file_size": 1, "crc": "00000000"})";
    // The first six have the wrong shape or no entries. The others add one bad element: a size
    // that is a string, negative or too large, a member or element of the wrong type, or a path
    // that climbs out, with a backslash counting as a separator, or holds a NUL.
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
    // The counterpart to the refusals above: the good entry alone is accepted, so it was the added
    // element that voided those lists.
    EXPECT_EQ(ParseFileList(1, kDir, "v", "{\"files\": [" + good + "]}").size(), 1u);
}

TEST(ParseFileListTest, SizesThatCannotBeCountedVoidTheList) {
    struct Case {
        const char* name;
        std::string files;
        bool usable;
    };
    // Sizes are unsigned 64-bit, so 2^64 - 1 is the largest. As doubles, 1.8446744073709552e19
    // rounds to 2^64 and is refused, while 1.8446744073709550e19 rounds to 2^64 - 2048 and fits.
    // The total must fit as well: 2^63 + 2^63 would wrap to 0, but 2^63 + (2^63 - 1) is just the
    // largest value.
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
        // Each usable case lists at least one file, so a result that is not empty means the list
        // was accepted.
        EXPECT_EQ(!entries.empty(), c.usable) << c.name;
    }
}

// Lists leave a size out by leaving out the member, by null or by 0; only a size above 0 holds
// the body to it.
TEST(ParseFileListTest, AMissingOrZeroSizeIsKnownAsMissing) {
    const auto entries = ParseFileList(1, kDir, "v", R"({"files": [
        {"path": "a"}, {"path": "b", "file_size": null}, {"path": "c", "file_size": 0},
        {"path": "d", "file_size": 0.5}, {"path": "e", "file_size": 1}]})");
    ASSERT_EQ(entries.size(), 5u);
    // The fourth size, 0.5, is cut to 0 and so counts as left out, just like null and a plain 0.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(entries[i].sizeUnknown) << entries[i].path;
        EXPECT_EQ(entries[i].fileSize, 0u) << entries[i].path;
    }
    EXPECT_FALSE(entries[4].sizeUnknown);
    EXPECT_EQ(entries[4].fileSize, 1u);
}

// The disk gets the one spelling of a path; the listed spelling is kept for the request.
TEST(ParseFileListTest, HarmlessSpellingsBecomeOnePathAndEscapesStillVoidTheList) {
    const auto entries = ParseFileList(1, kDir, "v", R"({"files": [
        {"path": "./a.txt"}, {"path": "bin//x.dll"}, {"path": "bin/./y.dll"},
        {"path": "/lead.txt"}, {"path": "//etc/x"}, {"path": "100%25.txt"}]})");
    ASSERT_EQ(entries.size(), 6u);
    // Pairs of disk path and listed path, in the order of the list above. "%25" is the same in
    // both, as escapes are not decoded for the disk.
    const std::pair<const char*, const char*> expected[] = {
        {"a.txt", "./a.txt"},      {"bin/x.dll", "bin//x.dll"}, {"bin/y.dll", "bin/./y.dll"},
        {"lead.txt", "/lead.txt"}, {"etc/x", "//etc/x"},        {"100%25.txt", "100%25.txt"},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].path, expected[i].first);
        EXPECT_EQ(entries[i].listedPath, expected[i].second);
    }
    // The first three climb above the folder once "." and empty segments are dropped: "a//../../x"
    // comes down to "../x". The fourth names a drive, and the last two end in a slash and so name
    // no file.
    for (const char* path : {"./../x", "a//../../x", "/../x", "C:/Windows/x.dll", "a/", "/"}) {
        const std::string body =
            std::string(R"({"files": [{"path": "ok"}, {"path": ")") + path + R"("}]})";
        EXPECT_TRUE(ParseFileList(1, kDir, "v", body).empty()) << path;
    }
}

// Two listed names that differ only in bytes that are no character would become one Windows
// name; a list holding such a name is no list to follow, on either system.
TEST(ParseFileListTest, ANameThatIsNoTextVoidsTheList) {
    // The byte FF never occurs in UTF-8. The doubled backslashes leave JSON escapes for the parser
    // to read, each a low surrogate with no high one before it.
    for (const char* path : {"a\xFF.txt", "\\udc00.txt", "dir\\udfff/x.txt"}) {
        const std::string body =
            std::string(R"({"files": [{"path": "ok.txt"}, {"path": ")") + path + R"("}]})";
        EXPECT_TRUE(ParseFileList(1, kDir, "v", body).empty()) << path;
    }
    // A surrogate pair is one character and stays.
    const auto entries =
        ParseFileList(1, kDir, "v", R"({"files": [{"path": "\ud83d\ude00.txt"}]})");
    ASSERT_EQ(entries.size(), 1u);
    // D83D and DE00 combine to U+1F600, which takes these four bytes in UTF-8.
    EXPECT_EQ(entries[0].path, "\xF0\x9F\x98\x80.txt");
}

// The list is read element by element, never as a whole tree; every document below, each at an
// edge of jsoncpp's classic reader, reads exactly as that reader's tree of it does.
TEST(ParseFileListTest, ReadsEveryDocumentAsTheWholeTreeOfItReads) {
    const std::string ok = R"({"path": "a.txt", "file_size": 3, "crc": "0000abcd"})";
    // Add new documents at the end of this array: the checks after the loop pick numbers 13 and 23
    // by position, counted from 0.
    const char* const documents[] = {
        "",
        "{}",
        "[]",
        "null",
        R"("files")",
        R"({"files": []})",
        R"({"files": [{}]})",
        R"({"files": [null, {"path": "b"}]})",
        R"({"files": [1]})",
        R"({"files": ["a"]})",
        R"({"files": [[]]})",
        R"({"files": [true]})",
        R"({"files": {"path": "a"}})",
        R"({"files": [{"path": "a"}], "files": [{"path": "b"}]})",
        R"({"files": [{"path": "../x"}], "files": [{"path": "b"}]})",
        R"({"files": [{"path": "b"}], "files": 5})",
        R"({"files": [{"path": "b"}], "files": [{"path": {}}]})",
        R"({"files": [{"path": {}, "path": "a"}]})",
        R"({"files": [{"path": "a", "path": ["x"]}]})",
        R"({"files": [{"path": "a"}], "other": [1, {"x": [2, 3]}, "s", null, true, false]})",
        R"({"other": [1, 2,], "files": [{"path": "a"}]})",
        R"({"files": [{"path": "a"},]})",
        R"({"files": [{"path": "a"}]} trailing garbage ]]})",
        R"(// a comment
           {"files": /* here */ [ /* and */ {"path": "a" /* x */ } // y
           , {"path": "b"} /* z */ ] /* end */ })",
        R"({"files": [ /* empty */ ]})",
        "{\"files\": [{\"path\": \"a\"}]}\r\n// comment to the end",
        R"({"": 1, "files": [{"path": "a"}],})",
        R"({"a": 1, "files": [{"path": "a"}],})",
        R"({"": 1 /* c */ @ })",
        R"({"fil\u0065s": [{"p\u0061th": "\u6570\u636e/x"}]})",
        R"({"files": [{"path": "\ud83d\ude00"}, {"path": "\ud800\u0041"}]})",
        R"({"files": [{"path": "\ud800"}]})",
        R"({"files": [{"path": "a\/b", "crc": "\"\\\b\f\n\r\t"}]})",
        R"({"files": [{"path": "a\x"}]})",
        R"({"files": [{"path": "a", "file_size": -}]})",
        R"({"files": [{"path": "a", "file_size": 1.5}, {"path": "b", "file_size": 1e3}]})",
        R"({"files": [{"path": "a", "file_size": 2e19}]})",
        R"({"files": [{"path": "a", "file_size": 1e}]})",
        R"({"files": [{"path": "a", "file_size": 18446744073709551615}]})",
        R"({"files": [{"path": "a", "file_size": 18446744073709551616}]})",
        R"({"files": [{"path": "a", "file_size": -1}]})",
        R"({"files": [{"path": "a", "file_size": true}, {"path": 12, "crc": 3.25}]})",
        R"({"files": [{"path": "a", "file_size": "3"}]})",
        R"({"files": [{"path": "a", "file_size": 9223372036854775807},
                      {"path": "b", "file_size": 9223372036854775809}]})",
        R"({"files": [{"path": "a", "file_size": -9223372036854775808}]})",
        R"({"files": [{"path": "a", "file_size": 0123}]})",
        R"({"files": [{"path": "a"} {"path": "b"}]})",
        R"({"files": [{"path" "a"}]})",
        R"({"files": [{path: "a"}]})",
        R"({"files": [{"path": "a"}])",
        R"({"files": [{"path": "a")",
        R"({"files": [{"path": "a"}]} /* unterminated)",
        R"({"files": [{"path": nul}]})",
        R"({"files": [{"path": tru}]})",
        R"({"files": [{"path": "a"}], 1: 2})",
        "\xEF\xBB\xBF{\"files\": [{\"path\": \"a\"}]}",
    };
    std::vector<std::string> bodies(std::begin(documents), std::end(documents));
    bodies.push_back(R"({"files": [)" + ok + "," + ok + "]}");
    // Nesting around jsoncpp's limit of 1000 levels, in a member that is not read.
    for (const size_t depth : {998u, 999u, 1000u}) {
        bodies.push_back(R"({"files": [)" + ok + R"(], "deep": )" + std::string(depth, '[') +
                         std::string(depth, ']') + "}");
    }
    // NUL bytes: inside a string they are text, between tokens the end of the document.
    bodies.push_back(std::string("{\"files\": [{\"path\": \"a\0b\"}]}", 28));
    // The lengths, 28 and 27 bytes, must be given: built from the literal alone, the string would
    // end at its NUL. They have to be counted again when the text changes.
    bodies.push_back(std::string("{\"files\": [{\"path\": \"a\"}]\0}", 27));
    // Documents pushed after the two NUL ones would shift the checks below that count back from
    // the end.
    for (const std::string& body : bodies) {
        // A document passes when both readers refuse it or both give equal entries in the same
        // order. The message is cut to 200 bytes because the nested documents run to about 2000.
        EXPECT_EQ(ParseFileList(7, kDir, "v", body),
                  download_test::TreeParseFileList(7, kDir, "v", body))
            << body.substr(0, 200);
    }
    // Some of them do hold entries: the comparison is not one of empty lists only.
    EXPECT_EQ(ParseFileList(7, kDir, "v", bodies[23]).size(), 2u);
    // Number 13 names "files" twice. The later member replaces the earlier one, so the only entry
    // is "b", not "a" and not both.
    ASSERT_EQ(ParseFileList(7, kDir, "v", bodies[13]).size(), 1u);
    EXPECT_EQ(ParseFileList(7, kDir, "v", bodies[13])[0].path, "b");
    EXPECT_EQ(ParseFileList(7, kDir, "v", bodies[bodies.size() - 4]).size(), 1u);  // 999 deep
    EXPECT_TRUE(ParseFileList(7, kDir, "v", bodies[bodies.size() - 3]).empty());   // 1000 deep
}

}  // namespace
