#include "toolkit/render/gdiplus/gdiplus_renderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/text.h"
#include "toolkit/base/display_scale.h"
#include "toolkit/base/text_util.h"
#include "toolkit/render/gdiplus/gdiplus_session.h"
// Last: the macros of the Windows and GDI+ headers must not reach the toolkit's own.
#include "toolkit/render/gdiplus/gdiplus_headers.h"

namespace toolkit {

std::unique_ptr<IFrameRenderer> CreateFrameRenderer(Size size,
                                                    IFrameRenderer::ImageLoader loadImage,
                                                    double scale) {
    return std::make_unique<CGdiplusRenderer>(size, std::move(loadImage), scale);
}

namespace {

// The layouts name "Microsoft YaHei". A system without it (or Wine, where the name is mapped
// to an installed face through the font replacements) falls through this list, so Latin and
// Chinese text keep one design instead of mixing two fallbacks.
constexpr const wchar_t* kFallbackFaces[] = {L"Microsoft YaHei", L"\u5FAE\u8F6F\u96C5\u9ED1",
                                             L"WenQuanYi Micro Hei", L"SimSun"};

std::wstring Wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

Gdiplus::Color ToGdiplus(Color c) {
    return Gdiplus::Color(c.a, c.r, c.g, c.b);
}

// Typographic format: no padding around the text, so measured sizes are the text's own.
std::unique_ptr<Gdiplus::StringFormat> MakeFormat(const TextFormat& format) {
    std::unique_ptr<Gdiplus::StringFormat> f(Gdiplus::StringFormat::GenericTypographic()->Clone());
    INT flags = f->GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces;
    if (!format.multiLine) flags |= Gdiplus::StringFormatFlagsNoWrap;
    f->SetFormatFlags(flags);
    f->SetTrimming(Gdiplus::StringTrimmingNone);
    if (format.multiLine)
        f->SetAlignment(format.align == HAlign::Centre  ? Gdiplus::StringAlignmentCenter
                        : format.align == HAlign::Right ? Gdiplus::StringAlignmentFar
                                                        : Gdiplus::StringAlignmentNear);
    return f;
}

int WrapWidth(const TextFormat& format, int boxWidth) {
    int width = boxWidth;
    if (format.maxWidth > 0 && (width <= 0 || format.maxWidth < width)) width = format.maxWidth;
    return width;
}

// Which edge columns a stretched picture covers is GDI+'s own rule, and a piece can miss the
// one where it meets its neighbour (Wine's left a transparent column at the end of the bar's
// left margin). Drawn one pixel larger on every side at the same scale, and clipped to its own
// whole pixels (dx, dy, dw, dh), it covers exactly those.
Gdiplus::Status DrawOnePixelLarger(Gdiplus::Graphics& g, Gdiplus::Bitmap& piece, double dx,
                                   double dy, int sw, int sh, double dw, double dh,
                                   const Gdiplus::ImageAttributes& attributes) {
    const float ex = static_cast<float>(sw / dw), ey = static_cast<float>(sh / dh);
    return g.DrawImage(&piece,
                       Gdiplus::RectF(static_cast<float>(dx) - 1, static_cast<float>(dy) - 1,
                                      static_cast<float>(dw) + 2, static_cast<float>(dh) + 2),
                       -ex, -ey, static_cast<float>(sw) + 2 * ex, static_cast<float>(sh) + 2 * ey,
                       Gdiplus::UnitPixel, &attributes);
}

}  // namespace

struct CGdiplusRenderer::Picture {
    PixelImage pixels;
    double scale = 1.0;  // the display scale the picture was rendered for
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    // Pieces cut out of the picture, so that filtering never reaches into a neighbour piece
    // or state cell: "x,y,w,h" -> bitmap of its own.
    std::map<std::string, std::unique_ptr<Gdiplus::Bitmap>> pieces;
    // Pieces as stretched to a destination size, most recently used last.
    struct Stretched {
        std::string key;  // the piece's and the destination size: "x,y,w,h>WxH"
        std::vector<uint32_t> pixels;
        std::unique_ptr<Gdiplus::Bitmap> bitmap;  // over `pixels`
    };
    std::vector<Stretched> stretched;
};

CGdiplusRenderer::CGdiplusRenderer(Size size, ImageLoader loadImage, double scale)
    : scale_(SaneScale(scale)), load_(std::move(loadImage)) {
    win::EnsureGdiplus();
    // Everything is drawn in device pixels, each logical rectangle rounded to whole ones.
    const Size device = ToDevice(size, scale_);
    frame_.width = std::max(device.width, 1);
    frame_.height = std::max(device.height, 1);
    frame_.pixels.assign(static_cast<size_t>(frame_.width) * frame_.height, 0);
    bitmap_ = std::make_unique<Gdiplus::Bitmap>(frame_.width, frame_.height, frame_.width * 4,
                                                PixelFormat32bppPARGB,
                                                reinterpret_cast<BYTE*>(frame_.pixels.data()));
    graphics_.reset(Gdiplus::Graphics::FromImage(bitmap_.get()));
    // Fixed settings: the same pixels on every machine. Grey antialiasing with hinting keeps
    // CJK strokes crisp without colour fringes on the transparent band.
    graphics_->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    graphics_->SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    graphics_->SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
    graphics_->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    graphics_->SetPageUnit(Gdiplus::UnitPixel);
}

CGdiplusRenderer::~CGdiplusRenderer() {
    // Everything GDI+ made goes before the pixels it points at.
    fonts_.clear();
    families_.clear();
    images_.clear();
    graphics_.reset();
    bitmap_.reset();
}

void CGdiplusRenderer::BeginArea(const Rect& logicalArea) {
    const Rect area = ToDevice(logicalArea, scale_);
    Rect clipped = area.Intersect({0, 0, frame_.width, frame_.height});
    // The frame is our own memory: clearing it directly is exact and does not depend on how
    // GDI+ treats a clip while clearing.
    for (int y = clipped.top; y < clipped.bottom; ++y)
        std::fill_n(frame_.pixels.begin() + static_cast<size_t>(y) * frame_.width + clipped.left,
                    clipped.Width(), 0u);
    clipStates_.push_back(graphics_->Save());
    clips_.push_back(clipped);
    graphics_->SetClip(Gdiplus::Rect(area.left, area.top, area.Width(), area.Height()),
                       Gdiplus::CombineModeReplace);
}

void CGdiplusRenderer::EndArea() {
    if (!clips_.empty()) clips_.pop_back();
    if (!clipStates_.empty()) {
        graphics_->Restore(clipStates_.back());
        clipStates_.pop_back();
    }
    graphics_->Flush(Gdiplus::FlushIntentionSync);
}

void CGdiplusRenderer::PushClip(const Rect& logicalRect) {
    const Rect rect = ToDevice(logicalRect, scale_);
    Rect outer = clips_.empty() ? Rect{0, 0, frame_.width, frame_.height} : clips_.back();
    clips_.push_back(outer.Intersect(rect));
    clipStates_.push_back(graphics_->Save());
    graphics_->SetClip(Gdiplus::Rect(rect.left, rect.top, rect.Width(), rect.Height()),
                       Gdiplus::CombineModeIntersect);
}

void CGdiplusRenderer::PopClip() {
    if (!clips_.empty()) clips_.pop_back();
    if (clipStates_.empty()) return;
    graphics_->Restore(clipStates_.back());
    clipStates_.pop_back();
}

CGdiplusRenderer::Picture* CGdiplusRenderer::Image(const std::string& reference) {
    std::string key = ToLowerAscii(reference);
    auto it = images_.find(key);
    if (it != images_.end()) return it->second.get();
    std::unique_ptr<Picture> picture;
    if (auto loaded = prefetch_.TakeOrLoad(load_, reference, scale_)) {
        picture = std::make_unique<Picture>();
        picture->pixels = std::move(loaded->pixels);
        picture->scale = loaded->scale;
        picture->bitmap = std::make_unique<Gdiplus::Bitmap>(
            picture->pixels.width, picture->pixels.height, picture->pixels.width * 4,
            PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(picture->pixels.pixels.data()));
        if (picture->bitmap->GetLastStatus() != Gdiplus::Ok) picture.reset();
    }
    Picture* result = picture.get();
    images_[key] = std::move(picture);
    return result;
}

void CGdiplusRenderer::Prefetch(const std::vector<std::string>& references) {
    prefetch_.Start(load_, references, scale_,
                    [this](const std::string& key) { return images_.count(key) > 0; });
}

void CGdiplusRenderer::DrawSkin(const CSkin& skin, ControlState state, const Rect& logicalDest) {
    Picture* picture = Image(skin.Image());
    const Rect dest = ToDevice(logicalDest, scale_);
    if (!picture || dest.IsEmpty()) return;
    const int imageW = picture->pixels.width;
    const int imageH = picture->pixels.height;
    const int cellW = imageW / std::max(skin.States(), 1);
    const int cellX = skin.CellFor(state) * cellW;
    if (cellW <= 0 || imageH <= 0) return;

    // One piece of the cell, scaled into a piece of the destination. Piece edges are whole
    // source pixels; destinations may fall between pixels when margins shrink.
    auto part = [&](int sx, int sy, int sw, int sh, double dx, double dy, double dw, double dh) {
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
        if (dw == sw && dh == sh && dx == std::floor(dx) && dy == std::floor(dy)) {
            BlendExact(picture->pixels, cellX + sx, sy, sw, sh, static_cast<int>(dx),
                       static_cast<int>(dy));
            return;
        }
        std::string pieceKey = std::to_string(cellX + sx) + "," + std::to_string(sy) + "," +
                               std::to_string(sw) + "," + std::to_string(sh);
        auto& piece = picture->pieces[pieceKey];
        if (!piece) {
            piece = std::make_unique<Gdiplus::Bitmap>(sw, sh, PixelFormat32bppPARGB);
            Gdiplus::Graphics g(piece.get());
            g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
            g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
            g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            g.DrawImage(picture->bitmap.get(), Gdiplus::Rect(0, 0, sw, sh), cellX + sx, sy, sw, sh,
                        Gdiplus::UnitPixel);
        }
        bool exact = dw == sw && dh == sh;
        graphics_->SetInterpolationMode(exact ? Gdiplus::InterpolationModeNearestNeighbor
                                              : Gdiplus::InterpolationModeBilinear);
        // Edge pixels repeat instead of fading into transparency past the piece's border.
        Gdiplus::ImageAttributes attributes;
        attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        if (dx == std::floor(dx) && dy == std::floor(dy) && dw == std::floor(dw) &&
            dh == std::floor(dh)) {
            // Stretched once per destination size and kept: GDI+ resamples in software (under
            // Wine a 663x318 emblem on 662 pixels took over 100 ms a frame), and the same
            // pieces land on the same sizes frame after frame.
            if (Gdiplus::Bitmap* done = Stretch(*picture, pieceKey, *piece, sw, sh,
                                                static_cast<int>(dw), static_cast<int>(dh))) {
                graphics_->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
                graphics_->DrawImage(done,
                                     Gdiplus::Rect(static_cast<INT>(dx), static_cast<INT>(dy),
                                                   static_cast<INT>(dw), static_cast<INT>(dh)),
                                     0, 0, static_cast<INT>(dw), static_cast<INT>(dh),
                                     Gdiplus::UnitPixel);
                return;
            }
            // When GDI+ cannot draw into a bitmap of its own: straight into the frame.
            const Gdiplus::GraphicsState state = graphics_->Save();
            graphics_->SetClip(Gdiplus::Rect(static_cast<INT>(dx), static_cast<INT>(dy),
                                             static_cast<INT>(dw), static_cast<INT>(dh)),
                               Gdiplus::CombineModeIntersect);
            DrawOnePixelLarger(*graphics_, *piece, dx, dy, sw, sh, dw, dh, attributes);
            graphics_->Restore(state);
            return;
        }
        graphics_->DrawImage(piece.get(),
                             Gdiplus::RectF(static_cast<float>(dx), static_cast<float>(dy),
                                            static_cast<float>(dw), static_cast<float>(dh)),
                             0.0f, 0.0f, static_cast<float>(sw), static_cast<float>(sh),
                             Gdiplus::UnitPixel, &attributes);
    };

    const double x = dest.left, y = dest.top, w = dest.Width(), h = dest.Height();
    if (skin.GetKind() == CSkin::Kind::ImageList) {
        part(0, 0, cellW, imageH, x, y, w, h);
        return;
    }
    // Nine-slice: corners as they are, edges stretched one way, the middle both ways. Margins
    // shrink evenly when the destination is smaller than the two of them. Both margins are
    // whole pixels, of the picture and of the frame, so a picture made for this scale has its
    // corners copied pixel for pixel and no piece edge falls between two pixels.
    const double toFrame = scale_ / picture->scale;
    const int smx = std::min(ToDevice(skin.MarginX(), picture->scale), cellW / 2);
    const int smy = std::min(ToDevice(skin.MarginY(), picture->scale), imageH / 2);
    // Whole frame pixels here too, where a picture made for another scale would give a margin
    // between two pixels (at 1.75 the 2x picture's 10 pixels are 8.75): every piece then
    // takes the path that covers its edge pixels.
    const double mx = std::floor(std::min<double>(
        {static_cast<double>(ToDevice(skin.MarginX(), scale_)), smx * toFrame, w / 2.0}));
    const double my = std::floor(std::min<double>(
        {static_cast<double>(ToDevice(skin.MarginY(), scale_)), smy * toFrame, h / 2.0}));
    if (mx <= 0 && my <= 0) {
        part(0, 0, cellW, imageH, x, y, w, h);
        return;
    }
    const int srcX[3] = {0, smx, cellW - smx};
    const int srcW[3] = {smx, cellW - 2 * smx, smx};
    const double dstX[3] = {x, x + mx, x + w - mx};
    const double dstW[3] = {mx, w - 2 * mx, mx};
    const int srcY[3] = {0, smy, imageH - smy};
    const int srcH[3] = {smy, imageH - 2 * smy, smy};
    const double dstY[3] = {y, y + my, y + h - my};
    const double dstH[3] = {my, h - 2 * my, my};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            part(srcX[col], srcY[row], srcW[col], srcH[row], dstX[col], dstY[row], dstW[col],
                 dstH[row]);
}

Gdiplus::Bitmap* CGdiplusRenderer::Stretch(Picture& picture, const std::string& pieceKey,
                                           Gdiplus::Bitmap& piece, int sw, int sh, int dw, int dh) {
    // A few sizes per picture: a progress bar's fill takes a new width at every step.
    constexpr size_t kStretchedPerPicture = 8;
    const std::string key = pieceKey + ">" + std::to_string(dw) + "x" + std::to_string(dh);
    auto& kept = picture.stretched;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->key != key) continue;
        std::rotate(it, it + 1, kept.end());
        return kept.back().bitmap.get();
    }
    // Kept as GDI+ resamples, in straight colour: drawn into the frame one to one, it blends
    // exactly as the piece stretched straight into the frame does.
    // Over memory of our own: a bitmap GDI+ allocates itself costs Wine a system bitmap.
    Picture::Stretched made{key, std::vector<uint32_t>(static_cast<size_t>(dw) * dh, 0), nullptr};
    made.bitmap = std::make_unique<Gdiplus::Bitmap>(dw, dh, dw * 4, PixelFormat32bppARGB,
                                                    reinterpret_cast<BYTE*>(made.pixels.data()));
    if (made.bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
    {
        Gdiplus::Graphics g(made.bitmap.get());
        if (g.GetLastStatus() != Gdiplus::Ok) return nullptr;
        g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        g.SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        g.SetInterpolationMode(Gdiplus::InterpolationModeBilinear);
        // Edge pixels repeat instead of fading into transparency past the piece's border.
        Gdiplus::ImageAttributes attributes;
        attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        // Cut to its own whole pixels by the target's edges.
        if (DrawOnePixelLarger(g, piece, 0, 0, sw, sh, dw, dh, attributes) != Gdiplus::Ok)
            return nullptr;
        g.Flush(Gdiplus::FlushIntentionSync);
    }
    if (kept.size() >= kStretchedPerPicture) kept.erase(kept.begin());
    kept.push_back(std::move(made));
    return kept.back().bitmap.get();
}

void CGdiplusRenderer::BlendExact(const PixelImage& source, int sx, int sy, int w, int h, int dx,
                                  int dy) {
    // Unscaled pieces are composited here, in integers on premultiplied pixels: GDI+ would
    // take them through unpremultiplied colour and back, which moves the edges' soft pixels.
    Rect clip = clips_.empty() ? Rect{0, 0, frame_.width, frame_.height} : clips_.back();
    Rect target = clip.Intersect({dx, dy, dx + w, dy + h});
    for (int y = target.top; y < target.bottom; ++y) {
        const uint32_t* from =
            &source.pixels[static_cast<size_t>(sy + y - dy) * source.width + sx + target.left - dx];
        uint32_t* to = &frame_.pixels[static_cast<size_t>(y) * frame_.width + target.left];
        for (int x = 0; x < target.Width(); ++x) {
            const uint32_t s = from[x];
            const uint32_t keep = 255 - (s >> 24);
            if (keep == 255) continue;
            if (keep == 0) {
                to[x] = s;
                continue;
            }
            const uint32_t d = to[x];
            auto channel = [&](int shift) {
                const uint32_t sc = (s >> shift) & 0xFF;
                const uint32_t dc = (d >> shift) & 0xFF;
                const uint32_t t = dc * keep + 128;
                return std::min<uint32_t>(255, sc + ((t + (t >> 8)) >> 8)) << shift;
            };
            to[x] = channel(24) | channel(16) | channel(8) | channel(0);
        }
    }
}

std::wstring CGdiplusRenderer::FamilyName(const FontStyle& font) {
    std::string key = font.face;
    auto it = families_.find(key);
    if (it == families_.end()) {
        std::vector<std::wstring> candidates;
        if (!font.face.empty()) candidates.push_back(win::WidePath(font.face));
        for (const wchar_t* face : kFallbackFaces) candidates.emplace_back(face);
        std::unique_ptr<Gdiplus::FontFamily> family;
        for (const auto& name : candidates) {
            auto candidate = std::make_unique<Gdiplus::FontFamily>(name.c_str());
            if (candidate->GetLastStatus() == Gdiplus::Ok && candidate->IsAvailable()) {
                family = std::move(candidate);
                break;
            }
        }
        if (!family) family.reset(Gdiplus::FontFamily::GenericSansSerif()->Clone());
        it = families_.emplace(key, std::move(family)).first;
    }
    WCHAR name[LF_FACESIZE] = {};
    it->second->GetFamilyName(name);
    return name;
}

std::string CGdiplusRenderer::FontKey(const FontStyle& font) {
    return font.face + "|" + std::to_string(font.pixelSize) + (font.bold ? "b" : "") +
           (font.italic ? "i" : "");
}

Gdiplus::Font* CGdiplusRenderer::FontFor(const FontStyle& font) {
    const std::string key = FontKey(font);
    auto& slot = fonts_[key];
    if (!slot) {
        FamilyName(font);  // makes sure the family is resolved
        const INT italic = font.italic ? Gdiplus::FontStyleItalic : 0;
        // Sized and shaped at the device size, never a scaled bitmap of the logical one.
        auto make = [&](INT style) {
            return std::make_unique<Gdiplus::Font>(
                families_[font.face].get(), static_cast<Gdiplus::REAL>(font.pixelSize * scale_),
                style, Gdiplus::UnitPixel);
        };
        slot = make(italic | (font.bold ? Gdiplus::FontStyleBold : 0));
        if (font.bold) {
            // A face without a bold of its own is emboldened by GDI+, which then also widens
            // every advance by a quarter of the size (Wine's substitute for the layouts' face:
            // 15 px per ideograph at 12 px, against GDI's 13 and a real bold face's 12), and the
            // text reads letter-spaced. An ideograph keeps its em in every weight of a real
            // face, so a wider one gives such a bold away: the regular face, struck twice a
            // pixel apart, is drawn instead, on the regular advances.
            auto regular = make(italic);
            const TextFormat single;
            float boldWidth = 0, regularWidth = 0, h = 0;
            Measure(L"\u5B89", *slot, single, 0, boldWidth, h);
            Measure(L"\u5B89", *regular, single, 0, regularWidth, h);
            if (boldWidth - regularWidth > 0.1f * static_cast<float>(font.pixelSize * scale_)) {
                slot = std::move(regular);
                overstruck_.insert(key);
            }
        }
    }
    return slot.get();
}

bool CGdiplusRenderer::Overstruck(const FontStyle& font) {
    FontFor(font);
    return overstruck_.count(FontKey(font)) != 0;
}

void CGdiplusRenderer::Measure(const std::wstring& text, Gdiplus::Font& font,
                               const TextFormat& format, int width, float& w, float& h) {
    auto f = MakeFormat(format);
    Gdiplus::RectF layout(0, 0, width > 0 ? static_cast<float>(width) : 100000.0f, 100000.0f);
    Gdiplus::RectF bounds;
    graphics_->MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, layout, f.get(),
                             &bounds);
    w = bounds.Width;
    h = bounds.Height;
}

void CGdiplusRenderer::DrawText(const std::u16string& text, const FontStyle& font, Color color,
                                const Rect& logicalBox, const TextFormat& logicalFormat) {
    const Rect box = ToDevice(logicalBox, scale_);
    TextFormat format = logicalFormat;
    format.maxWidth = ToDevice(logicalFormat.maxWidth, scale_);
    if (text.empty() || box.IsEmpty()) return;
    Gdiplus::Font* f = FontFor(font);
    std::wstring wide = Wide(text);
    int wrap = format.multiLine ? WrapWidth(format, box.Width()) : 0;
    float w = 0, h = 0;
    Measure(wide, *f, format, wrap, w, h);
    const int width = static_cast<int>(std::ceil(w));
    const int height = static_cast<int>(std::ceil(h));
    int top = box.top;
    if (format.valign == VAlign::Middle)
        top = box.top + (box.Height() - height) / 2;
    else if (format.valign == VAlign::Bottom)
        top = box.bottom - height;
    Gdiplus::SolidBrush brush(ToGdiplus(color));
    auto sf = MakeFormat(format);
    // The second stroke of an emboldened regular face, one logical pixel to the right (whole
    // device pixels); like any bold's ink it may reach past the last advance by that much.
    const float strike =
        Overstruck(font) ? static_cast<float>(std::max(1L, std::lround(scale_))) : 0.0f;
    if (format.multiLine) {
        // Lines are aligned inside the wrap width, and that block inside the box.
        int blockWidth = wrap > 0 ? wrap : width;
        int left = box.left;
        if (format.align == HAlign::Centre)
            left = box.left + (box.Width() - blockWidth) / 2;
        else if (format.align == HAlign::Right)
            left = box.right - blockWidth;
        Gdiplus::RectF layout(static_cast<float>(left), static_cast<float>(top),
                              static_cast<float>(blockWidth), static_cast<float>(height + 1));
        graphics_->DrawString(wide.c_str(), static_cast<INT>(wide.size()), f, layout, sf.get(),
                              &brush);
        if (strike > 0) {
            layout.X += strike;
            graphics_->DrawString(wide.c_str(), static_cast<INT>(wide.size()), f, layout, sf.get(),
                                  &brush);
        }
        return;
    }
    int left = box.left;
    if (format.align == HAlign::Centre)
        left = box.left + (box.Width() - width) / 2;
    else if (format.align == HAlign::Right)
        left = box.right - width;
    // Whole pixels keep the hinted strokes sharp.
    graphics_->DrawString(wide.c_str(), static_cast<INT>(wide.size()), f,
                          Gdiplus::PointF(static_cast<float>(left), static_cast<float>(top)),
                          sf.get(), &brush);
    if (strike > 0)
        graphics_->DrawString(
            wide.c_str(), static_cast<INT>(wide.size()), f,
            Gdiplus::PointF(static_cast<float>(left) + strike, static_cast<float>(top)), sf.get(),
            &brush);
}

Size CGdiplusRenderer::MeasureText(const std::u16string& text, const FontStyle& font,
                                   const TextFormat& format) {
    if (text.empty()) return {};
    float w = 0, h = 0;
    const int wrap = format.multiLine ? ToDevice(WrapWidth(format, 0), scale_) : 0;
    Measure(Wide(text), *FontFor(font), format, wrap, w, h);
    return {ToLogicalCeil(std::ceil(w), scale_), ToLogicalCeil(std::ceil(h), scale_)};
}

std::vector<int> CGdiplusRenderer::CaretOffsets(const std::u16string& text, const FontStyle& font) {
    std::vector<int> offsets(text.size() + 1, 0);
    if (text.empty()) return offsets;
    // Measuring every prefix is quadratic, and a long pasted path would stall the field.
    // Typographic drawing neither kerns nor pads, so a prefix is as wide as the advances of its
    // characters added up: each distinct character (a surrogate pair as one) is measured once.
    // GDI's extent call is no substitute: its advances for synthesised bold are not the ones GDI+
    // draws with.
    Gdiplus::Font* f = FontFor(font);
    const std::wstring wide = Wide(text);
    const TextFormat single;
    std::unordered_map<std::wstring, float> advances;
    float x = 0;
    for (size_t i = 0; i < wide.size();) {
        const bool pair = i + 1 < wide.size() && wide[i] >= 0xD800 && wide[i] <= 0xDBFF &&
                          wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        const size_t length = pair ? 2 : 1;
        auto [it, added] = advances.try_emplace(wide.substr(i, length), 0.0f);
        if (added) {
            float h = 0;
            Measure(it->first, *f, single, 0, it->second, h);
        }
        x += it->second;
        if (pair) offsets[i + 1] = offsets[i];
        i += length;
        offsets[i] = ToLogicalCeil(static_cast<double>(std::lround(x)), scale_);
    }
    return offsets;
}

void CGdiplusRenderer::FillRect(const Rect& logicalRect, Color color) {
    const Rect rect = ToDevice(logicalRect, scale_);
    if (rect.IsEmpty()) return;
    Gdiplus::SolidBrush brush(ToGdiplus(color));
    graphics_->FillRectangle(&brush, rect.left, rect.top, rect.Width(), rect.Height());
}

}  // namespace toolkit
