/*
 * Turns colour text into four 8-bit channels, giving nothing for a malformed part rather than a
 * partly filled colour. Color::Parse trims the text, then takes the hex branch for a leading '#'
 * and the functional one otherwise. Both cut the text into views and hand each to a helper that
 * accepts it only when the whole piece is a number in range.
 */
#include "toolkit/base/color.h"

#include <cctype>
#include <charconv>
#include <string>

namespace toolkit {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<uint8_t> ParseHexByte(std::string_view two) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(two.data(), two.data() + two.size(), v, 16);
    // from_chars stops at the first character it cannot use, so the end check is what rejects
    // "1G", read as 1 with the G left over.
    if (ec != std::errc() || p != two.data() + two.size()) return std::nullopt;
    return static_cast<uint8_t>(v);
}

std::optional<uint8_t> ParseComponent(std::string_view text) {
    text = Trim(text);
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Alpha passes through here too, so it runs from 0 to 255 and is no fraction: "0.5" reads as 0
    // with ".5" left over and fails.
    if (ec != std::errc() || p != text.data() + text.size() || v < 0 || v > 255)
        return std::nullopt;
    return static_cast<uint8_t>(v);
}

}  // namespace

std::optional<Color> Color::Parse(std::string_view text) {
    text = Trim(text);
    if (text.size() > 1 && text.front() == '#') {
        std::string_view hex = text.substr(1);
        if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
        Color c;
        auto r = ParseHexByte(hex.substr(0, 2));
        auto g = ParseHexByte(hex.substr(2, 2));
        auto b = ParseHexByte(hex.substr(4, 2));
        if (!r || !g || !b) return std::nullopt;
        c.r = *r;
        c.g = *g;
        c.b = *b;
        if (hex.size() == 8) {
            auto a = ParseHexByte(hex.substr(6, 2));
            if (!a) return std::nullopt;
            c.a = *a;
        }
        return c;
    }
    bool withAlpha = text.starts_with("rgba(");
    if (!withAlpha && !text.starts_with("rgb(")) return std::nullopt;
    if (text.back() != ')') return std::nullopt;
    std::string_view inner = text.substr(withAlpha ? 5 : 4);
    inner.remove_suffix(1);
    uint8_t parts[4] = {0, 0, 0, 255};
    size_t count = 0;
    while (true) {
        size_t comma = inner.find(',');
        // Tested before the write, so a fifth rgba component cannot land past the end of parts;
        // "rgb(1,2,3,4)" stops here with count at 3.
        if (count == (withAlpha ? 4u : 3u)) return std::nullopt;
        auto v = ParseComponent(inner.substr(0, comma));
        if (!v) return std::nullopt;
        parts[count++] = *v;
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    if (count != (withAlpha ? 4u : 3u)) return std::nullopt;
    return Color{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace toolkit
