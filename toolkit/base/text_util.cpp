/*
 * Trims, splits, compares and converts short pieces of text. The trimming and splitting functions
 * return views into the caller's characters, which must outlive them. ParseIntList chains the
 * others: SplitList cuts the text, and ParseInt trims and reads each part.
 */
#include "toolkit/base/text_util.h"

#include <cctype>
#include <charconv>

namespace toolkit {

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Gives one part more than there are separators and keeps empty ones: "a,,b" makes three parts,
// and empty text makes a single empty part.
std::vector<std::string_view> SplitList(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        size_t at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

std::optional<int> ParseInt(std::string_view s) {
    s = TrimView(s);
    // from_chars accepts a minus sign but no plus, so the plus is dropped first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::vector<int>> ParseIntList(std::string_view s, size_t count) {
    auto parts = SplitList(s, ',');
    // Too many values fail just as too few do, and a trailing comma counts as an extra, empty
    // part.
    if (parts.size() != count) return std::nullopt;
    std::vector<int> values;
    for (auto part : parts) {
        auto v = ParseInt(part);
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    return values;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace toolkit
