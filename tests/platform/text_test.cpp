#include "platform/text.h"

#include <gtest/gtest.h>

using platform::IsValidUtf8;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(Utf16ToUtf8, ConvertsAcrossPlanes) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"", ""},
        {u"Steam", "Steam"},
        {u"下载 失败", "下载 失败"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},  // surrogate pair combined
        {std::u16string(1, u'\xD800') + u"a",
         "\xEF\xBF\xBD"
         "a"},                                           // lone high surrogate
        {std::u16string(1, u'\xDC00'), "\xEF\xBF\xBD"},  // lone low surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(Utf8ToUtf16, RoundTripsAndReplacesMalformedBytes) {
    EXPECT_EQ(Utf8ToUtf16("C:/游戏/Steam"), u"C:/游戏/Steam");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong '/'
    EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");  // cut short
}

TEST(IsValidUtf8, OnlyTextThatSurvivesTheWayThroughUtf16) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain/path.txt", true},
        {"数据/角色.bin", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBD", true},  // U+FFFD itself, written as such
        {"a\xFF"
         "b",
         false},                              // a byte no character starts with
        {"\xC0\xAF", false},                  // overlong '/'
        {"\xE4\xB8", false},                  // cut short
        {"\xED\xB0\x80", false},              // a lone low surrogate, as jsoncpp writes "\udc00"
        {"\xED\xA0\x80\xED\xB0\x80", false},  // a surrogate pair spelled in two halves
        {"\xF4\x90\x80\x80", false},          // past U+10FFFF
        {"\x80", false},                      // a continuation byte alone
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}
