/*
 * Value types for points, sizes, margins and rectangles, with the rectangle arithmetic that
 * drawing and hit-testing need. Nothing here normalises a Rect: Intersect and Deflate may return
 * one whose edges have crossed, with negative Width or Height. IsEmpty counts such a rectangle as
 * empty, and Intersects and Union rely on that.
 */
#pragma once
// Plain integer geometry in window pixels; rectangles are half-open (right and bottom excluded).
#include <algorithm>

namespace toolkit {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Margins&) const = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    bool Intersects(const Rect& o) const { return !Intersect(o).IsEmpty(); }
    // Rectangles that merely touch do not intersect: spans 0 to 10 and 10 to 20 give left 10 and
    // right 10, which is empty.
    Rect Intersect(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    // The empty rectangle is the neutral element, so dirty areas can start from {}.
    Rect Union(const Rect& o) const {
        if (IsEmpty()) return o;
        if (o.IsEmpty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    // Margins larger than the rectangle cross its edges, so check IsEmpty before using the size.
    Rect Deflate(const Margins& m) const {
        return {left + m.left, top + m.top, right - m.right, bottom - m.bottom};
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace toolkit
