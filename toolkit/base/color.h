#pragma once
// 8-bit RGBA colours and their text forms: "#RRGGBB", "#RRGGBBAA", "rgb(r,g,b)", "rgba(r,g,b,a)".
#include <cstdint>
#include <optional>
#include <string_view>

namespace toolkit {

struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    bool operator==(const Color&) const = default;

    // Nothing for text that is not one of the forms above ("@color/..." is resolved by the
    // UI definition, not here).
    static std::optional<Color> Parse(std::string_view text);
};

}  // namespace toolkit
