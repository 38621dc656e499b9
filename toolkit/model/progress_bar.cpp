/*
 * Keeps a value within a range and paints it as a fill skin over a track skin. Each setter
 * restores min <= value <= max before asking for a redraw, and painting relies on that when it
 * turns the value into a width. The attribute handlers at the end go through the same setters and
 * return false on text they can't use, leaving the bar as it was.
 */
#include "toolkit/model/progress_bar.h"

#include <algorithm>

#include "toolkit/model/control_registry.h"

namespace toolkit {

void CProgressBar::SetValue(int value) {
    // Clamped before the comparison, so pushing past an end where the value already sits causes no
    // redraw.
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    Invalidate();
}

void CProgressBar::SetRange(int min, int max) {
    // std::clamp needs its low bound not above the high one, so reversed arguments are swapped
    // first.
    if (max < min) std::swap(min, max);
    min_ = min;
    max_ = max;
    value_ = std::clamp(value_, min_, max_);
    Invalidate();
}

void CProgressBar::SetTrackSkin(SkinPtr skin) {
    track_ = std::move(skin);
    Invalidate();
}

void CProgressBar::SetFillSkin(SkinPtr skin) {
    fill_ = std::move(skin);
    Invalidate();
}

int CProgressBar::FillWidth() const {
    // An empty range shows no fill, and this also avoids dividing by zero below.
    if (max_ == min_) return 0;
    int64_t width = GetRect().Width();
    // The product is formed in 64 bits, and the division drops the fraction: a width of 150 at
    // value 33 of 0 to 100 gives 4950 / 100 = 49.
    return static_cast<int>(width * (value_ - min_) / (max_ - min_));
}

void CProgressBar::Paint(IPainter& painter) {
    const Rect& r = GetRect();
    if (track_) painter.DrawSkin(*track_, ControlState::Normal, r);
    int fill = FillWidth();
    if (fill_ && fill > 0) {
        // The fill keeps its rounded ends: below two margins' width it is drawn at that width
        // and clipped, instead of squashing the end caps together.
        int drawWidth = std::max(fill, 2 * fill_->MarginX());
        // With a margin of 8 and a fill of 5, the skin is drawn 16 wide and this clip lets only
        // its first 5 pixels show.
        painter.PushClip({r.left, r.top, r.left + fill, r.bottom});
        painter.DrawSkin(*fill_, ControlState::Normal,
                         {r.left, r.top, r.left + drawWidth, r.bottom});
        painter.PopClip();
    }
}

void CProgressBar::RegisterAttributes(CControlRegistry& registry) {
    using R = CControlRegistry;
    registry.AddAttributes(
        "progress", {
                        {"bkgndSkin", R::As<CProgressBar>([](CProgressBar& p, std::string_view v) {
                             SkinPtr skin = R::LookUpSkin(p, v);
                             if (!skin) return false;
                             p.SetTrackSkin(skin);
                             return true;
                         })},
                        {"posSkin", R::As<CProgressBar>([](CProgressBar& p, std::string_view v) {
                             SkinPtr skin = R::LookUpSkin(p, v);
                             if (!skin) return false;
                             p.SetFillSkin(skin);
                             return true;
                         })},
                        {"min", R::As<CProgressBar>([](CProgressBar& p, std::string_view v) {
                             auto n = ParseInt(v);
                             if (!n) return false;
                             // A minimum above the current maximum pulls the maximum up with it
                             // instead of being swapped by SetRange. From 0 to 100, "min" 200
                             // gives 200 to 200, and a following "max" 300 gives 200 to 300.
                             p.SetRange(*n, std::max(*n, p.Max()));
                             return true;
                         })},
                        {"max", R::As<CProgressBar>([](CProgressBar& p, std::string_view v) {
                             auto n = ParseInt(v);
                             if (!n) return false;
                             // The mirror case: a maximum below the current minimum pulls the
                             // minimum down.
                             p.SetRange(std::min(*n, p.Min()), *n);
                             return true;
                         })},
                        {"value", R::As<CProgressBar>([](CProgressBar& p, std::string_view v) {
                             auto n = ParseInt(v);
                             if (!n) return false;
                             // Clamped to the range in force at this moment, so the order of
                             // attributes matters: 150 set before "max" is raised from 100 stays
                             // at 100.
                             p.SetValue(*n);
                             return true;
                         })},
                    });
}

}  // namespace toolkit
