/*
 * Decodes a PNG through cairo and copies it row by row into straight RGBA, so the result does not
 * depend on the cairo surface.
 */
#include "tests/art/png_image.h"

#include <cairo.h>

namespace kelvane_test_art {

PngImage PngImage::Load(const std::string& path) {
    PngImage image;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns an error surface, not null, so it can be queried and destroyed like
    // a good one.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        image.error_ = path + ": " + cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return image;
    }
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    image.hasAlpha_ = format == CAIRO_FORMAT_ARGB32;
    image.width_ = cairo_image_surface_get_width(surface);
    image.height_ = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image.pixels_.resize(static_cast<size_t>(image.width_) * image.height_);
    for (int y = 0; y < image.height_; ++y) {
        // Rows lie stride bytes apart, which can be more than width * 4; each pixel is one
        // native-endian 32-bit word.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < image.width_; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = image.hasAlpha_ ? (p >> 24) : 255;
            // Cairo keeps colour premultiplied by alpha; undo that so colours compare as seen.
            auto channel = [a](uint32_t premultiplied) -> uint8_t {
                // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
                // Alpha 0 keeps no colour and would divide by zero.
                return a == 0 ? 0 : static_cast<uint8_t>((premultiplied * 255 + a / 2) / a);
            };
            image.pixels_[static_cast<size_t>(y) * image.width_ + x] =
                Rgba{channel((p >> 16) & 0xFF), channel((p >> 8) & 0xFF), channel(p & 0xFF),
                     static_cast<uint8_t>(a)};
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace kelvane_test_art
