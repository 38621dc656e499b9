#pragma once
// The renderer a host window draws its frame with: the painter the controls see, plus the
// frame it paints into. Each system has one implementation (cairo/pango on Linux, GDI+ on
// Windows); CreateFrameRenderer makes the one this build carries.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "toolkit/painter.h"
#include "toolkit/pixel_image.h"

namespace toolkit {

class IFrameRenderer : public IPainter {
  public:
    // Pixels of a picture resource by reference; nothing when it is missing or unreadable.
    using ImageLoader = std::function<std::optional<PixelImage>(std::string_view reference)>;

    // Clears the area to transparent and limits drawing to it until EndArea.
    virtual void BeginArea(const Rect& area) = 0;
    virtual void EndArea() = 0;
    // Premultiplied ARGB, complete up to the last EndArea.
    virtual const PixelImage& Frame() const = 0;
};

std::unique_ptr<IFrameRenderer> CreateFrameRenderer(Size size,
                                                    IFrameRenderer::ImageLoader loadImage);

}  // namespace toolkit
