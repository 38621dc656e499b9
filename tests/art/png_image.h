// A decoded PNG as straight (not premultiplied) RGBA, for checks on rendered pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane_test_art {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

class PngImage {
  public:
    // Empty (width 0) when the file is missing or not a PNG; error() then says why.
    static PngImage Load(const std::string& path);

    int width() const { return width_; }
    int height() const { return height_; }
    bool hasAlpha() const { return hasAlpha_; }
    const std::string& error() const { return error_; }
    Rgba at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  private:
    int width_ = 0;
    int height_ = 0;
    bool hasAlpha_ = false;
    std::string error_;
    std::vector<Rgba> pixels_;
};

}  // namespace kelvane_test_art
