#include "toolkit/render/cairo/cairo_renderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/text.h"
#include "toolkit/base/display_scale.h"
#include "toolkit/base/text_util.h"

namespace toolkit {
namespace {

// The layouts name a face that Linux systems do not have; the closest installed faces follow
// it, so Latin and Chinese text share one design instead of mixing two fallbacks.
constexpr const char* kFallbackFaces =
    "WenQuanYi Micro Hei,Noto Sans CJK SC,Droid Sans Fallback,sans-serif";

void SetColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

}  // namespace

std::unique_ptr<IFrameRenderer> CreateFrameRenderer(Size size,
                                                    IFrameRenderer::ImageLoader loadImage,
                                                    double scale) {
    return std::make_unique<CCairoRenderer>(size, std::move(loadImage), scale);
}

CCairoRenderer::CCairoRenderer(Size size, ImageLoader loadImage, double scale)
    : scale_(SaneScale(scale)), load_(std::move(loadImage)) {
    // Everything is drawn in device pixels: each logical rectangle is rounded to whole device
    // pixels first, so edges stay sharp and neighbours meet without a seam at any scale.
    const Size device = ToDevice(size, scale_);
    frame_.width = std::max(device.width, 1);
    frame_.height = std::max(device.height, 1);
    frame_.pixels.assign(static_cast<size_t>(frame_.width) * frame_.height, 0);
    surface_ = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(frame_.pixels.data()), CAIRO_FORMAT_ARGB32, frame_.width,
        frame_.height, frame_.width * 4);
    cr_ = cairo_create(surface_);
    pango_ = pango_cairo_create_context(cr_);
    // Fixed rendering settings: the same pixels on every desktop, crisp CJK strokes.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(pango_, options);
    pango_cairo_context_set_resolution(pango_, 96.0);
    cairo_font_options_destroy(options);
}

CCairoRenderer::~CCairoRenderer() {
    for (CachedLayout& cached : layouts_) g_object_unref(cached.layout);
    for (auto& [ref, picture] : images_)
        if (picture) cairo_surface_destroy(picture->surface);
    g_object_unref(pango_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void CCairoRenderer::BeginArea(const Rect& logicalArea) {
    const Rect area = ToDevice(logicalArea, scale_);
    cairo_save(cr_);
    cairo_rectangle(cr_, area.left, area.top, area.Width(), area.Height());
    cairo_clip(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

void CCairoRenderer::EndArea() {
    cairo_restore(cr_);
    cairo_surface_flush(surface_);
}

CCairoRenderer::Picture* CCairoRenderer::Image(const std::string& reference) {
    std::string key = ToLowerAscii(reference);
    auto it = images_.find(key);
    if (it != images_.end()) return it->second.get();
    std::unique_ptr<Picture> picture;
    if (auto loaded = prefetch_.TakeOrLoad(load_, reference, scale_)) {
        picture = std::make_unique<Picture>();
        picture->pixels = std::move(loaded->pixels);
        picture->scale = loaded->scale;
        picture->surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(picture->pixels.pixels.data()), CAIRO_FORMAT_ARGB32,
            picture->pixels.width, picture->pixels.height, picture->pixels.width * 4);
        if (cairo_surface_status(picture->surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(picture->surface);
            picture.reset();
        }
    }
    Picture* result = picture.get();
    images_[key] = std::move(picture);
    return result;
}

void CCairoRenderer::Prefetch(const std::vector<std::string>& references) {
    prefetch_.Start(load_, references, scale_,
                    [this](const std::string& key) { return images_.count(key) > 0; });
}

std::optional<Size> CCairoRenderer::ImageSize(const std::string& reference) {
    Picture* picture = Image(reference);
    if (!picture) return std::nullopt;
    return Size{picture->pixels.width, picture->pixels.height};
}

void CCairoRenderer::DrawSkin(const CSkin& skin, ControlState state, const Rect& logicalDest) {
    Picture* picture = Image(skin.Image());
    const Rect dest = ToDevice(logicalDest, scale_);
    if (!picture || dest.IsEmpty()) return;
    cairo_surface_t* image = picture->surface;
    int imageW = cairo_image_surface_get_width(image);
    int imageH = cairo_image_surface_get_height(image);
    int cellW = imageW / std::max(skin.States(), 1);
    int cellX = skin.CellFor(state) * cellW;
    if (cellW <= 0 || imageH <= 0) return;

    // One piece of the cell, scaled into a piece of the destination.
    auto part = [&](double sx, double sy, double sw, double sh, double dx, double dy, double dw,
                    double dh) {
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
        cairo_save(cr_);
        cairo_rectangle(cr_, dx, dy, dw, dh);
        cairo_clip(cr_);
        cairo_translate(cr_, dx, dy);
        cairo_scale(cr_, dw / sw, dh / sh);
        // A sub-surface keeps filtering from bleeding in from the neighbouring piece or cell.
        cairo_surface_t* piece = cairo_surface_create_for_rectangle(image, cellX + sx, sy, sw, sh);
        cairo_set_source_surface(cr_, piece, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr_);
        bool exact = dw == sw && dh == sh;
        cairo_pattern_set_filter(pattern, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_surface_destroy(piece);
    };

    double x = dest.left, y = dest.top, w = dest.Width(), h = dest.Height();
    if (skin.GetKind() == CSkin::Kind::ImageList) {
        part(0, 0, cellW, imageH, x, y, w, h);
        return;
    }
    // Nine-slice: corners as they are, edges stretched one way, the middle both ways. Margins
    // shrink evenly when the destination is smaller than the two of them. Both margins are
    // whole pixels, of the picture and of the frame: a picture made for this scale has its
    // corners copied pixel for pixel, and no piece edge falls between two pixels.
    const double toFrame = scale_ / picture->scale;
    double smx = std::min<double>(ToDevice(skin.MarginX(), picture->scale), cellW / 2.0);
    double smy = std::min<double>(ToDevice(skin.MarginY(), picture->scale), imageH / 2.0);
    double mx = std::min<double>(
        {static_cast<double>(ToDevice(skin.MarginX(), scale_)), cellW / 2.0 * toFrame, w / 2.0});
    double my = std::min<double>(
        {static_cast<double>(ToDevice(skin.MarginY(), scale_)), imageH / 2.0 * toFrame, h / 2.0});
    if (mx <= 0 && my <= 0) {
        part(0, 0, cellW, imageH, x, y, w, h);
        return;
    }
    double srcX[3] = {0, smx, cellW - smx};
    double srcW[3] = {smx, cellW - 2 * smx, smx};
    double dstX[3] = {x, x + mx, x + w - mx};
    double dstW[3] = {mx, w - 2 * mx, mx};
    double srcY[3] = {0, smy, imageH - smy};
    double srcH[3] = {smy, imageH - 2 * smy, smy};
    double dstY[3] = {y, y + my, y + h - my};
    double dstH[3] = {my, h - 2 * my, my};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            part(srcX[col], srcY[row], srcW[col], srcH[row], dstX[col], dstY[row], dstW[col],
                 dstH[row]);
}

TextFormat CCairoRenderer::DeviceFormat(const TextFormat& format) const {
    TextFormat device = format;
    device.maxWidth = ToDevice(format.maxWidth, scale_);
    return device;
}

PangoLayout* CCairoRenderer::MakeLayout(const std::u16string& text, const FontStyle& font,
                                        const TextFormat& format, int boxWidth) {
    PangoLayout* layout = pango_layout_new(pango_);
    std::string utf8 = platform::Utf16ToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    PangoFontDescription* desc = pango_font_description_new();
    std::string faces = font.face.empty() ? kFallbackFaces : font.face + "," + kFallbackFaces;
    pango_font_description_set_family(desc, faces.c_str());
    // Sized and shaped at the device size, never a scaled bitmap of the logical one.
    pango_font_description_set_absolute_size(desc, font.pixelSize * scale_ * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (format.multiLine) {
        int width = boxWidth;
        if (format.maxWidth > 0 && (width <= 0 || format.maxWidth < width)) width = format.maxWidth;
        if (width > 0) pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, format.align == HAlign::Centre  ? PANGO_ALIGN_CENTER
                                           : format.align == HAlign::Right ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT);
    } else {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    return layout;
}

PangoLayout* CCairoRenderer::Layout(const std::u16string& text, const FontStyle& font,
                                    const TextFormat& format, int boxWidth) {
    // Kept for the last few texts: a window shows a few dozen; the folder field's may be
    // thousands of characters long, and a few of those are enough.
    constexpr size_t kCachedLayouts = 32;
    constexpr size_t kCachedUnits = 16384;
    int width = 0;
    if (format.multiLine) {
        width = boxWidth;
        if (format.maxWidth > 0 && (width <= 0 || format.maxWidth < width)) width = format.maxWidth;
    }
    const HAlign align = format.multiLine ? format.align : HAlign::Left;
    const size_t hash = std::hash<std::u16string>()(text);
    ++layoutUses_;
    size_t units = text.size();
    for (CachedLayout& cached : layouts_) {
        if (cached.hash == hash && cached.multiLine == format.multiLine && cached.width == width &&
            cached.align == align && cached.font == font && cached.text == text) {
            cached.lastUse = layoutUses_;
            return cached.layout;
        }
        units += cached.text.size();
    }
    while (!layouts_.empty() && (layouts_.size() >= kCachedLayouts || units > kCachedUnits)) {
        auto oldest = std::min_element(
            layouts_.begin(), layouts_.end(),
            [](const CachedLayout& a, const CachedLayout& b) { return a.lastUse < b.lastUse; });
        units -= oldest->text.size();
        g_object_unref(oldest->layout);
        layouts_.erase(oldest);
    }
    layouts_.push_back({hash, text, font, format.multiLine, align, width,
                        MakeLayout(text, font, format, boxWidth), layoutUses_});
    return layouts_.back().layout;
}

void CCairoRenderer::DrawText(const std::u16string& text, const FontStyle& font, Color color,
                              const Rect& logicalBox, const TextFormat& logicalFormat) {
    const Rect box = ToDevice(logicalBox, scale_);
    const TextFormat format = DeviceFormat(logicalFormat);
    if (text.empty() || box.IsEmpty()) return;
    PangoLayout* layout = Layout(text, font, format, box.Width());
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    int left = box.left;
    if (format.align == HAlign::Centre)
        left = box.left + (box.Width() - logical.width) / 2;
    else if (format.align == HAlign::Right)
        left = box.right - logical.width;
    int top = box.top;
    if (format.valign == VAlign::Middle)
        top = box.top + (box.Height() - logical.height) / 2;
    else if (format.valign == VAlign::Bottom)
        top = box.bottom - logical.height;
    cairo_save(cr_);
    SetColor(cr_, color);
    // Whole pixels keep the hinted strokes sharp.
    cairo_move_to(cr_, left - logical.x, top - logical.y);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
}

Size CCairoRenderer::MeasureText(const std::u16string& text, const FontStyle& font,
                                 const TextFormat& format) {
    if (text.empty()) return {};
    PangoLayout* layout = Layout(text, font, DeviceFormat(format), 0);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    return {ToLogicalCeil(logical.width, scale_), ToLogicalCeil(logical.height, scale_)};
}

std::vector<int> CCairoRenderer::CaretOffsets(const std::u16string& text, const FontStyle& font) {
    std::vector<int> offsets(text.size() + 1, 0);
    if (text.empty()) return offsets;
    PangoLayout* layout = Layout(text, font, TextFormat{}, 0);
    const char* utf8 = pango_layout_get_text(layout);
    // UTF-16 index of each UTF-8 byte that starts a character, in one pass over the text.
    std::vector<int> unitOfByte(std::char_traits<char>::length(utf8) + 1, -1);
    for (size_t unit = 0, byte = 0; unit < text.size(); ++unit) {
        const char32_t c = text[unit];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && unit + 1 < text.size() &&
                          text[unit + 1] >= 0xDC00 && text[unit + 1] <= 0xDFFF;
        unitOfByte[byte] = static_cast<int>(unit);
        byte += pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (pair) ++unit;
    }
    // One line (single-paragraph mode, no width): its runs in visual order, each with the
    // logical widths of its characters. The caret before a character sits at its leading
    // edge, which is the right-hand one in a right-to-left run. This walks every glyph once;
    // asking the layout position by position would walk the line again for each of them.
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    // Device pango units to logical pixels, as the text's measured width is.
    const auto Logical = [this](int units) { return ToLogicalCeil(PANGO_PIXELS(units), scale_); };
    int runX = 0;
    std::vector<int> widths;
    for (GSList* item = line != nullptr ? line->runs : nullptr; item != nullptr;
         item = item->next) {
        auto* run = static_cast<PangoGlyphItem*>(item->data);
        const int runWidth = pango_glyph_string_get_width(run->glyphs);
        const bool rtl = (run->item->analysis.level % 2) != 0;
        widths.assign(static_cast<size_t>(run->item->num_chars), 0);
        pango_glyph_item_get_logical_widths(run, utf8, widths.data());
        const char* p = utf8 + run->item->offset;
        int advance = 0;
        for (int i = 0; i < run->item->num_chars; ++i) {
            const int unit = unitOfByte[static_cast<size_t>(p - utf8)];
            if (unit >= 0)
                offsets[unit] = Logical(rtl ? runX + runWidth - advance : runX + advance);
            advance += widths[i];
            p = g_utf8_next_char(p);
        }
        runX += runWidth;
    }
    offsets[text.size()] = Logical(runX);
    // The second half of a surrogate pair shares the offset of its first.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 &&
            text[i - 1] <= 0xDBFF)
            offsets[i] = offsets[i - 1];
    }
    return offsets;
}

void CCairoRenderer::FillRect(const Rect& logicalRect, Color color) {
    const Rect rect = ToDevice(logicalRect, scale_);
    if (rect.IsEmpty()) return;
    cairo_save(cr_);
    SetColor(cr_, color);
    cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void CCairoRenderer::PushClip(const Rect& logicalRect) {
    const Rect rect = ToDevice(logicalRect, scale_);
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr_);
}

void CCairoRenderer::PopClip() {
    cairo_restore(cr_);
}

}  // namespace toolkit
