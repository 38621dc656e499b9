#include "download/content_path.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplaceAllTest, ReplacesEveryOccurrenceButNeverItsOwnOutput) {
    struct Case {
        std::string text, from, to, expected;
    };
    const Case cases[] = {
        {"a b c", " ", "%20", "a%20b%20c"},
        {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again
        {"a/b/c", "/", "/", "a/b/c"},
        {"abc", "", "x", "abc"},
        {"xyxy", "xy", "", ""},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.from << " -> " << c.to;
    }
}

TEST(NormalizeContentPathTest, OneSpellingForHarmlessFormsAndRefusalForEscapes) {
    struct Case {
        std::string path;
        std::optional<std::string> normal;  // nothing: refused
    };
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"bin/x64/steam.dll", "bin/x64/steam.dll"},
        {"中文/文件 名.txt", "中文/文件 名.txt"},
        {".hidden/.x", ".hidden/.x"},
        {"..a/b..", "..a/b.."},
        {"", ""},  // the folder itself: nothing outside it
        // Spellings of one file that the server resolves alike.
        {"./a", "a"},
        {"a/./b", "a/b"},
        {"a//b", "a/b"},
        {"./././a//.//b", "a/b"},
        // A leading "/" is taken below the folder, as the folder, a separator and the path
        // place it.
        {"/lead.txt", "lead.txt"},
        {"/etc/passwd", "etc/passwd"},
        {"//etc/passwd", "etc/passwd"},
        {"/./a", "a"},
        // Escapes and tricks stay refused.
        {"/../x", std::nullopt},
        {"//..//x", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {"/C:/x", std::nullopt},
        {"../x", std::nullopt},
        {"./../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a//../x", std::nullopt},
        {"a/..", std::nullopt},
        {"..", std::nullopt},
        {"a\\..\\x", std::nullopt},
        {"..\\x", std::nullopt},
        {"C:/Windows/x.dll", std::nullopt},
        {"C:x", std::nullopt},
        {"a.exe:stream", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        // A path that ends in a folder names no file.
        {"a/", std::nullopt},
        {"a/.", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        // Bytes no file name holds as they are: Windows would read each as U+FFFD.
        {"bin/a\xFF.dll", std::nullopt},
        {"\xED\xB0\x80/x.dll", std::nullopt},  // a lone surrogate
        {"\xC0\xAF"
         "etc",
         std::nullopt},  // an overlong "/"
        {"数据/x.dll", "数据/x.dll"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeContentPath(c.path), c.normal) << c.path;
}

TEST(EncodeUrlPathTest, EscapesOnlyWhatWouldNotReachTheServerAsItStands) {
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {"bin/Steam.dll", "bin/Steam.dll"},
        {"a b.txt", "a%20b.txt"},
        {"中文/a.txt", "%E4%B8%AD%E6%96%87/a.txt"},
        // A list's own escapes go as they are; the server reads them.
        {"100%.txt", "100%.txt"},
        {"a%20b", "a%20b"},
        {"%E4%B8%AD", "%E4%B8%AD"},
        // So do the empty segments of "//" and a leading "/".
        {"d//x.txt", "d//x.txt"},
        {"/lead.txt", "/lead.txt"},
        {"q?x#y", "q%3Fx%23y"},
        {"tab\there\x7f", "tab%09here%7F"},
        {"a\\b", "a%5Cb"},
        {"./x/../y", "%2E/x/%2E%2E/y"},
        {"..a/.b./...", "..a/.b./..."},
        {"keep-_.~!$&'()*+,;=:@[]\"<>{}|^`", "keep-_.~!$&'()*+,;=:@[]\"<>{}|^`"},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeUrlPath(c.path), c.expected) << c.path;
}

TEST(ContentPathTest, LocalAndUrlPathsOfAnEntry) {
    EXPECT_EQ(MakeLocalPath("/games/My Steam", "bin/a b.dll"), "/games/My Steam/bin/a b.dll");
    EXPECT_EQ(MakeFileUrlPath(24197, "1.0 beta", "图/a b.txt"),
              "/24197/1.0%20beta/%E5%9B%BE/a%20b.txt");
    EXPECT_EQ(MakeFileUrlPath(24197, "1.0", "/d//x%41.txt"), "/24197/1.0//d//x%41.txt");
}

}  // namespace
