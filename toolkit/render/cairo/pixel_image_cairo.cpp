/*
 * Moves pixels between PNG data and PixelImage through cairo image surfaces. Loading from a path
 * or from bytes yields a surface that FromSurface sizes a new image for, while DecodePngInto
 * writes into rows of an existing image; both end in CopySurface. The two helpers destroy the
 * surface they are given on success and failure alike, so a caller must not use it afterwards.
 */
#include <cairo.h>

#include <cstring>

#include "toolkit/base/pixel_image.h"

namespace toolkit {
namespace {

// Read position in a borrowed string, which must outlive the decoding call.
struct Source {
    const std::string* bytes;
    size_t offset;
};

cairo_status_t Read(void* closure, unsigned char* out, unsigned int length) {
    auto* s = static_cast<Source*>(closure);
    // All or nothing: with 10 bytes and offset 8, a request for 4 fails and the offset stays 8.
    if (s->offset + length > s->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, s->bytes->data() + s->offset, length);
    s->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// The surface's pixels as premultiplied ARGB into `out` (width x height of them); takes the
// surface.
bool CopySurface(cairo_surface_t* surface, uint32_t* out, int width, int height) {
    // The size must match exactly, since `out` has room for just width x height pixels.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_width(surface) != width ||
        cairo_image_surface_get_height(surface) != height) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y) {
        // Source rows are a stride apart in bytes, which may be more than width * 4; the target
        // rows are packed.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint32_t* to = out + static_cast<size_t>(y) * width;
        // RGB24 leaves the top byte undefined, so alpha is forced: 0x00112233 becomes 0xFF112233.
        for (int x = 0; x < width; ++x) to[x] = opaque ? (row[x] | 0xFF000000u) : row[x];
    }
    cairo_surface_destroy(surface);
    return true;
}

std::optional<PixelImage> FromSurface(cairo_surface_t* surface) {
    // Cairo reports a failed decode through the surface's status, not a null pointer.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    PixelImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (!CopySurface(surface, image.pixels.data(), image.width, image.height)) return std::nullopt;
    return image;
}

}  // namespace

bool PixelImage::SavePng(const std::string& path) const {
    if (width <= 0 || height <= 0) return false;
    // Cairo takes a writable pointer and this method is const; the copy must outlive the surface.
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

bool PixelImage::DecodePngInto(const std::string& bytes, PixelImage& into, int top, int rows) {
    // Subtracting avoids overflow in top + rows: height 100 and top 90 leave room for 10 rows.
    if (top < 0 || rows <= 0 || into.width <= 0 || rows > into.height - top ||
        into.pixels.size() != static_cast<size_t>(into.width) * into.height)
        return false;
    Source s{&bytes, 0};
    return CopySurface(cairo_image_surface_create_from_png_stream(Read, &s),
                       into.pixels.data() + static_cast<size_t>(top) * into.width, into.width,
                       rows);
}

}  // namespace toolkit
