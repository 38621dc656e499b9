/*
 * Computes the rectangles of a control's children from their position items, then descends into
 * each child. Every level gets its own Pass, which places children on demand: a child that refers
 * to a sibling has that sibling placed first, by recursion. Rectangles are gathered in the Pass
 * and handed to the controls only when the whole level is done. The descent comes after that,
 * because a child's client area is derived from the rectangle it was just given.
 */
#include "toolkit/model/layout_engine.h"

#include <vector>

#include "toolkit/model/tab_control.h"

namespace toolkit {
namespace {

// Open is not yet placed, Busy is being placed further up the call stack, Done has a final
// rectangle. The mark covers both axes, so a reference back to a Busy control counts as a cycle
// even if it concerns the other axis.
enum class Mark { Open, Busy, Done };

// State for one level. The three vectors run in parallel by child index and are not resized during
// placing, so pointers into rects stay valid through the recursion.
struct Pass {
    CControl& parent;
    IPainter& measurer;
    Rect client;
    std::vector<CControl*> kids;
    std::vector<Mark> marks;
    std::vector<Rect> rects;

    int IndexOf(const CControl* c) const {
        for (size_t i = 0; i < kids.size(); ++i)
            if (kids[i] == c) return static_cast<int>(i);
        return -1;
    }

    // With duplicate ids the first child in order wins. The -1 for an unknown id is turned into
    // "no sibling" by Sibling.
    int IndexOfId(uint32_t id) const {
        for (size_t i = 0; i < kids.size(); ++i)
            if (kids[i]->Id() == id) return static_cast<int>(i);
        return -1;
    }

    // Rect of sibling i, placing it first when needed; nothing while it is being placed.
    const Rect* Sibling(int i) {
        if (i < 0 || i >= static_cast<int>(kids.size())) return nullptr;
        if (marks[i] == Mark::Busy) return nullptr;
        if (marks[i] == Mark::Open) Place(i);
        return &rects[i];
    }

    static int EdgeOf(const Rect& r, Edge e) {
        switch (e) {
            case Edge::Left:
                return r.left;
            case Edge::Top:
                return r.top;
            case Edge::Right:
                return r.right;
            case Edge::Bottom:
                return r.bottom;
        }
        return 0;
    }

    // Coordinate of an edge item on one axis (horizontal: start/end are left/right).
    int Coordinate(int i, const PosItem& item, bool horizontal) {
        int start = horizontal ? client.left : client.top;
        int end = horizontal ? client.right : client.bottom;
        switch (item.kind) {
            case PosItem::Kind::FromStart:
                return start + item.value;
            case PosItem::Kind::FromEnd:
                return end - item.value;
            case PosItem::Kind::FromCentre:
                return (start + end) / 2 + item.value;
            case PosItem::Kind::AfterPrev: {
                const Rect* prev = Sibling(i - 1);
                if (!prev) return start + item.value;
                return (horizontal ? prev->right : prev->bottom) + item.value;
            }
            case PosItem::Kind::FromPrevStart: {
                const Rect* prev = Sibling(i - 1);
                if (!prev) return start + item.value;
                return (horizontal ? prev->left : prev->top) + item.value;
            }
            case PosItem::Kind::BeforeNext: {
                const Rect* next = Sibling(i + 1);
                if (!next) return end + item.value;
                // The value is added, not subtracted, so a gap before the next sibling needs a
                // negative number: with its left at 100, "]-5" gives 95.
                return (horizontal ? next->left : next->top) + item.value;
            }
            case PosItem::Kind::Sibling: {
                const Rect* sib = Sibling(IndexOfId(item.siblingId));
                if (!sib) return start + item.value;
                return EdgeOf(*sib, item.siblingEdge) + item.value;
            }
            case PosItem::Kind::Size:
            case PosItem::Kind::ContentSize:
                break;
        }
        return start;
    }

    static bool IsSize(const PosItem& item) {
        return item.kind == PosItem::Kind::Size || item.kind == PosItem::Kind::ContentSize;
    }

    // One axis: items a (left/top) and b (right/bottom).
    void Axis(int i, const PosItem& a, const PosItem& b, bool horizontal, int content, int& lo,
              int& hi) {
        auto size = [content](const PosItem& item) {
            return item.kind == PosItem::Kind::ContentSize ? content : item.value;
        };
        // Two sizes give no anchor, so the control starts at the client's near edge and only the
        // second size is used.
        if (IsSize(a) && IsSize(b)) {
            lo = horizontal ? client.left : client.top;
            hi = lo + size(b);
        } else if (IsSize(b)) {
            lo = Coordinate(i, a, horizontal);
            hi = lo + size(b);
        } else if (IsSize(a)) {
            // With only the first item a size, the control hangs from its far edge: in a client of
            // 0 to 200, "@50" with "-10" gives 140 to 190.
            hi = Coordinate(i, b, horizontal);
            lo = hi - size(a);
        } else {
            lo = Coordinate(i, a, horizontal);
            hi = Coordinate(i, b, horizontal);
        }
        // Crossed edges collapse to an empty span at the near edge: 150 and 100 become 150 to 150,
        // so no negative size comes out.
        if (hi < lo) hi = lo;
    }

    void Place(int i) {
        marks[i] = Mark::Busy;
        CControl& c = *kids[i];
        // A child without a position fills the whole client area.
        Rect r = client;
        if (c.Pos()) {
            const auto& items = c.Pos()->items;
            bool needsContent = false;
            for (const auto& item : items)
                if (item.kind == PosItem::Kind::ContentSize) needsContent = true;
            // Content is measured only when an item asks for it, and once for both axes.
            Size content = needsContent ? c.ContentSize(measurer) : Size{};
            Axis(i, items[0], items[2], true, content.width, r.left, r.right);
            Axis(i, items[1], items[3], false, content.height, r.top, r.bottom);
        }
        rects[i] = r;
        marks[i] = Mark::Done;
    }
};

}  // namespace

Rect CLayoutEngine::ClientArea(const CControl& parent) {
    Rect area = parent.GetRect();
    // The tab strip is taken off the top before the padding, so pages start below it.
    if (const auto* tab = dynamic_cast<const CTabControl*>(&parent)) area.top += tab->TabHeight();
    // An edit gets its full rectangle here, without the padding being taken off.
    if (parent.Kind() == "edit") return area;
    return area.Deflate(parent.Padding());
}

void CLayoutEngine::LayoutChildren(CControl& parent, IPainter& measurer) {
    Pass pass{parent, measurer, ClientArea(parent), {}, {}, {}};
    for (const auto& c : parent.Children()) pass.kids.push_back(c.get());
    pass.marks.assign(pass.kids.size(), Mark::Open);
    pass.rects.assign(pass.kids.size(), Rect{});
    for (size_t i = 0; i < pass.kids.size(); ++i)
        if (pass.marks[i] == Mark::Open) pass.Place(static_cast<int>(i));
    for (size_t i = 0; i < pass.kids.size(); ++i) {
        pass.kids[i]->SetLayoutRect(pass.rects[i]);
        LayoutChildren(*pass.kids[i], measurer);
    }
}

}  // namespace toolkit
