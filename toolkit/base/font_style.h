#pragma once
// A font as the layouts describe it: a face and a pixel size, optionally bold. Layouts write
// changes to the UI definition's default font, e.g. "adding:-4,bold:1".
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

struct FontStyle {
    std::string face;
    int pixelSize = 14;
    bool bold = false;
    bool italic = false;
    bool operator==(const FontStyle&) const = default;

    // Applies "key:value" pairs separated by commas to `base`: "adding" (size difference),
    // "size", "face", "bold", "italic". Nothing when a pair is malformed or unknown.
    static std::optional<FontStyle> Parse(std::string_view text, const FontStyle& base);
};

}  // namespace toolkit
