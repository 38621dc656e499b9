#include <cairo.h>

#include <cstring>

#include "toolkit/base/pixel_image.h"

namespace toolkit {
namespace {

struct Source {
    const std::string* bytes;
    size_t offset;
};

cairo_status_t Read(void* closure, unsigned char* out, unsigned int length) {
    auto* s = static_cast<Source*>(closure);
    if (s->offset + length > s->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, s->bytes->data() + s->offset, length);
    s->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

std::optional<PixelImage> FromSurface(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_surface_flush(surface);
    PixelImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y) * image.width + x] =
                opaque ? (row[x] | 0xFF000000u) : row[x];
    }
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

bool PixelImage::SavePng(const std::string& path) const {
    if (width <= 0 || height <= 0) return false;
    std::vector<uint32_t> copy = pixels;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::optional<PixelImage> PixelImage::LoadPng(const std::string& path) {
    return FromSurface(cairo_image_surface_create_from_png(path.c_str()));
}

std::optional<PixelImage> PixelImage::DecodePng(const std::string& bytes) {
    Source s{&bytes, 0};
    return FromSurface(cairo_image_surface_create_from_png_stream(Read, &s));
}

}  // namespace toolkit
