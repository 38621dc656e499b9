/*
 * Builds a font by applying a comma-separated list of changes, left to right, to a copy of a base
 * font. One bad pair rejects the whole text, while blank pairs are skipped, so empty text yields
 * the base itself if its size is positive.
 */
#include "toolkit/base/font_style.h"

#include <charconv>

#include "toolkit/base/text_util.h"

namespace toolkit {

std::optional<FontStyle> FontStyle::Parse(std::string_view text, const FontStyle& base) {
    FontStyle font = base;
    for (std::string_view pair : SplitList(text, ',')) {
        pair = TrimView(pair);
        if (pair.empty()) continue;
        size_t colon = pair.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::string_view key = TrimView(pair.substr(0, colon));
        std::string_view value = TrimView(pair.substr(colon + 1));
        if (key == "face") {
            if (value.empty()) return std::nullopt;
            font.face = std::string(value);
            continue;
        }
        auto number = ParseInt(value);
        if (!number) return std::nullopt;
        if (key == "adding") {
            // Counts from the base size, not from an earlier "size" pair: with a base of 14,
            // "size:20,adding:-4" gives 10.
            font.pixelSize = base.pixelSize + *number;
        } else if (key == "size") {
            font.pixelSize = *number;
        } else if (key == "bold") {
            font.bold = *number != 0;
        } else if (key == "italic") {
            font.italic = *number != 0;
        } else {
            return std::nullopt;
        }
    }
    if (font.pixelSize <= 0) return std::nullopt;
    return font;
}

}  // namespace toolkit
