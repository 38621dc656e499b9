/*
 * Parses the text of a position into items that the layout engine later resolves. Parse splits on
 * commas and accepts two or four parts, and ParseItem reads one part: a leading character picks
 * the kind and the rest must be a number. One bad part rejects the whole value, so a caller gets a
 * complete position or nothing.
 */
#include "toolkit/model/position.h"

#include "toolkit/base/text_util.h"

namespace toolkit {

std::optional<PosItem> PosValue::ParseItem(std::string_view text) {
    text = TrimView(text);
    if (text.empty()) return std::nullopt;
    PosItem item;
    // For "sib.right@12:8" the edge is "right", the id 12 and the offset 8. The '@' must come
    // before the ':', or the two substrings below could not be cut out.
    if (text.starts_with("sib.")) {
        std::string_view rest = text.substr(4);
        size_t at = rest.find('@');
        size_t colon = rest.find(':');
        if (at == std::string_view::npos || colon == std::string_view::npos || colon < at)
            return std::nullopt;
        std::string_view edge = rest.substr(0, at);
        if (edge == "left")
            item.siblingEdge = Edge::Left;
        else if (edge == "top")
            item.siblingEdge = Edge::Top;
        else if (edge == "right")
            item.siblingEdge = Edge::Right;
        else if (edge == "bottom")
            item.siblingEdge = Edge::Bottom;
        else
            return std::nullopt;
        auto id = ParseInt(rest.substr(at + 1, colon - at - 1));
        auto offset = ParseInt(rest.substr(colon + 1));
        if (!id || *id < 0 || !offset) return std::nullopt;
        item.kind = PosItem::Kind::Sibling;
        item.siblingId = static_cast<uint32_t>(*id);
        item.value = *offset;
        return item;
    }
    char lead = text.front();
    std::string_view number = text;
    switch (lead) {
        case '@':
            number = text.substr(1);
            item.kind = PosItem::Kind::Size;
            break;
        case '|':
            number = text.substr(1);
            item.kind = PosItem::Kind::FromCentre;
            break;
        case '[':
            number = text.substr(1);
            item.kind = PosItem::Kind::AfterPrev;
            break;
        case '{':
            number = text.substr(1);
            item.kind = PosItem::Kind::FromPrevStart;
            break;
        case ']':
            number = text.substr(1);
            item.kind = PosItem::Kind::BeforeNext;
            break;
        case '-':
            // "-n" counts from the far edge; the sign is part of the form, not of the value.
            number = text.substr(1);
            item.kind = PosItem::Kind::FromEnd;
            break;
        default:
            item.kind = PosItem::Kind::FromStart;
            break;
    }
    auto v = ParseInt(number);
    if (!v) return std::nullopt;
    item.value = *v;
    // The sign was already stripped, so a negative number here means a doubled one such as "--5".
    // "-0" passes with value 0 and means the far edge itself.
    if (item.kind == PosItem::Kind::FromEnd && *v < 0) return std::nullopt;
    if (item.kind == PosItem::Kind::Size) {
        // "@-1" becomes content size but keeps -1 as its value; any other negative size is
        // refused.
        if (*v == -1)
            item.kind = PosItem::Kind::ContentSize;
        else if (*v < 0)
            return std::nullopt;
    }
    return item;
}

std::optional<PosValue> PosValue::Parse(std::string_view text) {
    auto parts = SplitList(text, ',');
    PosValue parsed;
    if (parts.size() == 2) {
        auto x = ParseItem(parts[0]);
        auto y = ParseItem(parts[1]);
        if (!x || !y) return std::nullopt;
        // These are the same items "@-1" parses to, so "10,20" compares equal to "10,20,@-1,@-1".
        parsed.items = {*x, *y, PosItem{PosItem::Kind::ContentSize, -1},
                        PosItem{PosItem::Kind::ContentSize, -1}};
        return parsed;
    }
    if (parts.size() != 4) return std::nullopt;
    for (size_t i = 0; i < 4; ++i) {
        auto item = ParseItem(parts[i]);
        if (!item) return std::nullopt;
        parsed.items[i] = *item;
    }
    return parsed;
}

}  // namespace toolkit
