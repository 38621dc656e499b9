#pragma once
// A frame of premultiplied ARGB pixels (32 bits each, native byte order), as both hosts
// exchange them, with PNG reading and writing for snapshots.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // row-major, width * height

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    static uint8_t Alpha(uint32_t p) { return static_cast<uint8_t>(p >> 24); }
    static uint8_t Red(uint32_t p) { return static_cast<uint8_t>(p >> 16); }
    static uint8_t Green(uint32_t p) { return static_cast<uint8_t>(p >> 8); }
    static uint8_t Blue(uint32_t p) { return static_cast<uint8_t>(p); }
    // The pixel at its own colour, fully opaque: the colour channels divided by the alpha
    // (rounded). A fully transparent pixel gives opaque black.
    static uint32_t Unpremultiplied(uint32_t p) {
        const uint32_t a = Alpha(p);
        if (a == 255) return p;
        if (a == 0) return 0xFF000000u;
        const auto channel = [&](uint32_t c) {
            return std::min<uint32_t>(255, (c * 255 + a / 2) / a);
        };
        return 0xFF000000u | channel(Red(p)) << 16 | channel(Green(p)) << 8 | channel(Blue(p));
    }

    bool SavePng(const std::string& path) const;
    static std::optional<PixelImage> LoadPng(const std::string& path);
    static std::optional<PixelImage> DecodePng(const std::string& bytes);
    // Decodes a PNG of exactly `into.width` x `rows` pixels straight into rows [top, top +
    // rows) of `into`, which must hold them; false, with those rows in any state, for bytes
    // that are no such picture. A band of a larger picture lands in place without a copy.
    static bool DecodePngInto(const std::string& bytes, PixelImage& into, int top, int rows);
};

}  // namespace toolkit
