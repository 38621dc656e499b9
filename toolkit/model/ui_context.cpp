/*
 * Turns "@string/" and "@color/" references into table entries through lookups that a derived
 * context supplies.
 */
#include "toolkit/model/ui_context.h"

#include "platform/text.h"
#include "toolkit/base/text_util.h"

namespace toolkit {

std::u16string IUiContext::ResolveText(const std::u16string& text) const {
    static const std::u16string kPrefix = u"@string/";
    // A bare "@string/" without a name also stays as it is.
    if (text.size() <= kPrefix.size() || text.compare(0, kPrefix.size(), kPrefix) != 0) return text;
    auto entry = FindString(platform::Utf16ToUtf8(text.substr(kPrefix.size())));
    return entry ? *entry : text;
}

std::optional<Color> IUiContext::ResolveColor(std::string_view text) const {
    text = TrimView(text);
    constexpr std::string_view kPrefix = "@color/";
    // The table's answer is final: a name it lacks is not tried as a literal.
    if (text.starts_with(kPrefix)) return FindColor(text.substr(kPrefix.size()));
    return Color::Parse(text);
}

}  // namespace toolkit
