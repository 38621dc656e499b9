#pragma once
// Turns the bytes of a picture resource into pixels. The application holds one decoder; the
// renderer draws no pictures without it.
#include <memory>
#include <optional>
#include <string_view>

#include "toolkit/base/pixel_image.h"

namespace toolkit {

class IImageDecoder {
  public:
    virtual ~IImageDecoder() = default;
    // Nothing for bytes that are not a picture this decoder reads.
    virtual std::optional<PixelImage> Decode(std::string_view bytes) const = 0;
};

// A decoder by name: "imgdecoder-wic", "imgdecoder-stb", "imgdecoder-png" and
// "imgdecoder-gdip" all read PNG here, and pictures stored as bands of PNG files
// (render/picture_bands.h); any other name yields none.
std::unique_ptr<IImageDecoder> CreateImageDecoder(std::string_view name);

}  // namespace toolkit
