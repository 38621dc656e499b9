#pragma once
// Draws the control tree with GDI+ into one premultiplied ARGB frame: nine-slice and
// state-strip skins, text in the layouts' fonts with grey antialiasing (the frame goes to a
// layered window, where sub-pixel colour fringes would show on the transparent parts), plain
// fills. GDI+ draws straight into the frame's own pixels.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "toolkit/render/frame_renderer.h"
#include "toolkit/render/picture_prefetch.h"

namespace Gdiplus {
class Bitmap;
class Graphics;
class Font;
class FontFamily;
}  // namespace Gdiplus

namespace toolkit {

class CGdiplusRenderer : public IFrameRenderer {
  public:
    // `size` in logical pixels; the frame is `scale` times as dense.
    CGdiplusRenderer(Size size, ImageLoader loadImage, double scale = 1.0);
    ~CGdiplusRenderer() override;
    CGdiplusRenderer(const CGdiplusRenderer&) = delete;
    CGdiplusRenderer& operator=(const CGdiplusRenderer&) = delete;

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

    // The family a font style resolves to (the first installed of its face and the fallbacks).
    std::wstring FamilyName(const FontStyle& font);

  private:
    struct Picture;
    Picture* Image(const std::string& reference);
    static std::string FontKey(const FontStyle& font);
    // The font text of this style is laid out and drawn with; for a bold that GDI+ would
    // widen, the regular face (see Overstruck).
    Gdiplus::Font* FontFor(const FontStyle& font);
    // True when bold text of this style is the regular face drawn twice, a pixel apart.
    bool Overstruck(const FontStyle& font);
    // A piece of a picture stretched to dw x dh device pixels, as the frame would get it drawn
    // at whole pixels; kept for the next frames. Nothing when GDI+ could not draw it.
    Gdiplus::Bitmap* Stretch(Picture& picture, const std::string& pieceKey, Gdiplus::Bitmap& piece,
                             int sw, int sh, int dw, int dh);
    // Source-over of an unscaled piece of a picture at whole pixels, inside the current clip.
    void BlendExact(const PixelImage& source, int sx, int sy, int w, int h, int dx, int dy);
    // Width and height of the text as laid out in `width` (0: unbounded), in float pixels.
    void Measure(const std::wstring& text, Gdiplus::Font& font, const TextFormat& format, int width,
                 float& w, float& h);

    double scale_ = 1.0;
    PixelImage frame_;
    std::unique_ptr<Gdiplus::Bitmap> bitmap_;
    std::unique_ptr<Gdiplus::Graphics> graphics_;
    std::vector<unsigned> clipStates_;  // GraphicsState of each PushClip
    std::vector<Rect> clips_;           // the same clips in device pixels, innermost last
    ImageLoader load_;
    CPicturePrefetch prefetch_;
    std::map<std::string, std::unique_ptr<Picture>> images_;  // lower-case reference -> or null
    std::map<std::string, std::unique_ptr<Gdiplus::FontFamily>> families_;
    std::map<std::string, std::unique_ptr<Gdiplus::Font>> fonts_;
    std::set<std::string> overstruck_;  // keys of fonts_ that stand in for a bold
};

}  // namespace toolkit
