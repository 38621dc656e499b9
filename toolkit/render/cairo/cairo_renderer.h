#pragma once
// Draws the control tree with cairo and pango into one premultiplied ARGB frame: nine-slice
// and state-strip skins from PNG resources, text with the layouts' fonts, plain fills.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/render/frame_renderer.h"
#include "toolkit/render/picture_prefetch.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace toolkit {

class CCairoRenderer : public IFrameRenderer {
  public:
    // `size` in logical pixels; the frame is `scale` times as dense.
    CCairoRenderer(Size size, ImageLoader loadImage, double scale = 1.0);
    ~CCairoRenderer() override;
    CCairoRenderer(const CCairoRenderer&) = delete;
    CCairoRenderer& operator=(const CCairoRenderer&) = delete;

    void BeginArea(const Rect& area) override;
    void EndArea() override;
    const PixelImage& Frame() const override { return frame_; }
    void Prefetch(const std::vector<std::string>& references) override;

    void DrawSkin(const CSkin& skin, ControlState state, const Rect& dest) override;
    void DrawText(const std::u16string& text, const FontStyle& font, Color color, const Rect& box,
                  const TextFormat& format) override;
    void FillRect(const Rect& rect, Color color) override;
    void PushClip(const Rect& rect) override;
    void PopClip() override;
    Size MeasureText(const std::u16string& text, const FontStyle& font,
                     const TextFormat& format) override;
    std::vector<int> CaretOffsets(const std::u16string& text, const FontStyle& font) override;
    double Scale() const override { return scale_; }

    // Pixel size of an image resource as loaded for this scale; nothing when it is missing or
    // not a PNG.
    std::optional<Size> ImageSize(const std::string& reference);

  private:
    struct Picture;
    Picture* Image(const std::string& reference);
    // The text's format in device pixels.
    TextFormat DeviceFormat(const TextFormat& format) const;
    PangoLayout* MakeLayout(const std::u16string& text, const FontStyle& font,
                            const TextFormat& format, int boxWidth);
    // The layout for these arguments, made at most once while it stays among the recently
    // used: a frame draws the same texts as the one before, and measuring a text and drawing
    // it then shape it once. Owned by the cache.
    PangoLayout* Layout(const std::u16string& text, const FontStyle& font, const TextFormat& format,
                        int boxWidth);

    double scale_ = 1.0;
    PixelImage frame_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    PangoContext* pango_ = nullptr;
    struct Picture {
        PixelImage pixels;
        double scale = 1.0;  // the display scale the picture was rendered for
        cairo_surface_t* surface = nullptr;
    };
    struct CachedLayout {
        size_t hash = 0;  // of text: most look-ups are told apart without reading it
        std::u16string text;
        FontStyle font;
        bool multiLine = false;
        HAlign align = HAlign::Left;
        int width = 0;  // the wrap width in device pixels; 0 for one line
        PangoLayout* layout = nullptr;
        uint64_t lastUse = 0;
    };
    std::vector<CachedLayout> layouts_;
    uint64_t layoutUses_ = 0;
    ImageLoader load_;
    CPicturePrefetch prefetch_;
    std::map<std::string, std::unique_ptr<Picture>> images_;  // lower-case reference -> or null
};

}  // namespace toolkit
