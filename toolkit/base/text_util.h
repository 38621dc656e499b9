#pragma once
// Small parsing helpers shared by the layout and value-table readers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

std::string_view TrimView(std::string_view s);
std::vector<std::string_view> SplitList(std::string_view s, char separator);
// Whole-string decimal integer with an optional sign; surrounding blanks allowed.
std::optional<int> ParseInt(std::string_view s);
// "a,b" or "a,b,c,d" of integers into exactly `count` values.
std::optional<std::vector<int>> ParseIntList(std::string_view s, size_t count);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);

}  // namespace toolkit
