#pragma once
// A frame of premultiplied ARGB pixels (32 bits each, native byte order), as both hosts
// exchange them, with PNG reading and writing for snapshots.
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

    bool SavePng(const std::string& path) const;
    static std::optional<PixelImage> LoadPng(const std::string& path);
    static std::optional<PixelImage> DecodePng(const std::string& bytes);
};

}  // namespace toolkit
