#pragma once
// The "pos" attribute: four items (left, top, right, bottom), each an edge or a size.
//   n        n pixels from the parent's left/top edge
//   -n       n pixels from the parent's right/bottom edge ("-0" is that edge)
//   @n       width/height n; "@-1" is the size of the content
//   |n       n pixels from the parent's centre line
//   [n       n pixels after the previous sibling's right/bottom edge
//   {n       n pixels from the previous sibling's left/top edge
//   ]n       n pixels from the next sibling's left/top edge
//   sib.<edge>@<id>:n   n pixels from that edge of the sibling with the given id
// Two items ("x,y") place the control at its content size.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

enum class Edge { Left, Top, Right, Bottom };

struct PosItem {
    enum class Kind {
        FromStart,
        FromEnd,
        Size,
        ContentSize,
        FromCentre,
        AfterPrev,
        FromPrevStart,
        BeforeNext,
        Sibling,
    };
    Kind kind = Kind::FromStart;
    int value = 0;
    Edge siblingEdge = Edge::Left;
    uint32_t siblingId = 0;
    bool operator==(const PosItem&) const = default;
};

struct PosValue {
    std::array<PosItem, 4> items{};
    bool operator==(const PosValue&) const = default;

    static std::optional<PosValue> Parse(std::string_view text);
    static std::optional<PosItem> ParseItem(std::string_view text);
};

}  // namespace toolkit
