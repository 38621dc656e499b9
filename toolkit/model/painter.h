#pragma once
// What the controls need of a renderer: draw skins, text and plain fills, and measure text.
// The model depends only on this interface; the cairo renderer implements it.
#include <string>
#include <vector>

#include "toolkit/base/color.h"
#include "toolkit/base/font_style.h"
#include "toolkit/base/geometry.h"
#include "toolkit/model/skin.h"

namespace toolkit {

enum class HAlign { Left, Centre, Right };
enum class VAlign { Top, Middle, Bottom };

struct TextFormat {
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Top;
    bool multiLine = false;
    // Lines wrap at this width (and at the box width, whichever is smaller); 0: the box only.
    int maxWidth = 0;
};

class IPainter {
  public:
    virtual ~IPainter() = default;

    virtual void DrawSkin(const CSkin& skin, ControlState state, const Rect& dest) = 0;
    virtual void DrawText(const std::u16string& text, const FontStyle& font, Color color,
                          const Rect& box, const TextFormat& format) = 0;
    virtual void FillRect(const Rect& rect, Color color) = 0;
    virtual void PushClip(const Rect& rect) = 0;
    virtual void PopClip() = 0;

    virtual Size MeasureText(const std::u16string& text, const FontStyle& font,
                             const TextFormat& format) = 0;
    // X offset of every caret position of a single-line text: one entry per UTF-16 index
    // 0..size(), positions inside a surrogate pair repeat the offset before it.
    virtual std::vector<int> CaretOffsets(const std::u16string& text, const FontStyle& font) = 0;
    // Device pixels per logical pixel. Measurements are logical, but they follow the shapes
    // drawn at this scale, so what was measured at one scale does not hold at another.
    virtual double Scale() const { return 1.0; }
};

}  // namespace toolkit
