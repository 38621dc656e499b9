#pragma once
// The renderer a host window draws its frame with: the painter the controls see, plus the
// frame it paints into. Each system has one implementation (cairo/pango on Linux, GDI+ on
// Windows); CreateFrameRenderer makes the one this build carries.
//
// Controls paint and measure in logical pixels; the frame holds the window's device pixels,
// logical size times the scale. Text is shaped and drawn at the device size, pictures come
// from the picture scale nearest at or above the window's (toolkit/base/display_scale.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/base/pixel_image.h"
#include "toolkit/model/painter.h"

namespace toolkit {

class IFrameRenderer : public IPainter {
  public:
    // Pixels of a picture resource by reference; nothing when it is missing or unreadable.
    using ImageLoader = std::function<std::optional<PixelImage>(std::string_view reference)>;

    // Clears the area (logical pixels) to transparent and limits drawing to it until EndArea.
    virtual void BeginArea(const Rect& area) = 0;
    virtual void EndArea() = 0;
    // Premultiplied ARGB in device pixels, complete up to the last EndArea.
    virtual const PixelImage& Frame() const = 0;
    // Starts reading these pictures on other threads, so that the frame that first draws
    // them finds them read.
    virtual void Prefetch(const std::vector<std::string>& /*references*/) {}
};

// `size` in logical pixels; the frame is that times `scale` (rounded).
std::unique_ptr<IFrameRenderer> CreateFrameRenderer(Size size,
                                                    IFrameRenderer::ImageLoader loadImage,
                                                    double scale = 1.0);

}  // namespace toolkit
