#include "toolkit/render/image_decoder.h"

#include <string>

namespace toolkit {
namespace {

class CPngDecoder : public IImageDecoder {
  public:
    std::optional<PixelImage> Decode(std::string_view bytes) const override {
        return PixelImage::DecodePng(std::string(bytes));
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
