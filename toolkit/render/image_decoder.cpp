#include "toolkit/render/image_decoder.h"

#include <string>

#include "toolkit/render/picture_bands.h"

namespace toolkit {
namespace {

class CPngDecoder : public IImageDecoder {
  public:
    std::optional<PixelImage> Decode(std::string_view bytes) const override {
        // A large picture comes as bands, each a PNG of its own.
        return DecodeBandedPng(bytes, PixelImage::DecodePng, PixelImage::DecodePngInto);
    }
};

}  // namespace

std::unique_ptr<IImageDecoder> CreateImageDecoder(std::string_view name) {
    for (std::string_view known :
         {"imgdecoder-wic", "imgdecoder-stb", "imgdecoder-png", "imgdecoder-gdip"})
        if (name == known) return std::make_unique<CPngDecoder>();
    return nullptr;
}

}  // namespace toolkit
