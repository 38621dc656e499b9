// The Windows command-line rules, which both systems split program lines by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace {

using platform::SplitCommandLine;
using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog", {"prog"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {R"("C:\Program Files\x.exe" /q /norestart)",
         {R"(C:\Program Files\x.exe)", "/q", "/norestart"}},
        // The program name keeps its backslashes even before a quote.
        {R"("C:\dir\" x)", {R"(C:\dir\)", "x"}},
        {R"("my prog"x y)", {"my progx", "y"}},
        {R"(p "a b" c)", {"p", "a b", "c"}},
        {R"(p a\b c\\d)", {"p", R"(a\b)", R"(c\\d)"}},
        {R"(p a\"b)", {"p", R"(a"b)"}},        // odd backslashes: literal quote
        {R"(p a\\"b c")", {"p", R"(a\b c)"}},  // even backslashes: quote toggles
        {R"(p a\\\"b)", {"p", R"(a\"b)"}},
        {R"(p "a\\" b)", {"p", R"(a\)", "b"}},
        {R"(p "a""b")", {"p", R"(a"b)"}},  // "" inside quotes
        {R"(p "" x)", {"p", "", "x"}},
        {R"(p "a"b"c d")", {"p", "abc d"}},
        {R"(p "open ended)", {"p", "open ended"}},
        {R"(p trailing\)", {"p", R"(trailing\)"}},
        {"p 中文 \"路径 有空格\"", {"p", "中文", "路径 有空格"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
