#pragma once
// A large picture stored as horizontal bands: PNG files one after another, each as wide as
// the picture, the first holding its top rows and each next one the rows below. Decoding a
// PNG is one long serial inflate; the bands can be decoded side by side instead, which takes
// a 2x page background from tens of milliseconds to a few. A lone PNG is a picture of one
// band, so every PNG reads as before.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/base/geometry.h"
#include "toolkit/base/pixel_image.h"

namespace toolkit {

// The PNG files the bytes hold one after another, each from its signature to the end of its
// IEND chunk. `damaged` when what follows a whole file is not one: a band cut short, or bytes
// between or after bands. Bytes after a lone PNG in which no other begins are not counted as
// damage (PNG readers stop at IEND). Only the chunk framing is checked here.
struct PngSequence {
    std::vector<std::string_view> files;
    bool damaged = false;
};
PngSequence SplitPngSequence(std::string_view bytes);

// The width and height a PNG's header gives; nothing without a well-formed header.
std::optional<Size> PngHeaderSize(std::string_view png);

// The whole picture: each band decoded with `decodeInto` straight into its rows of the whole
// (bands after the first on threads of their own). Nothing for a damaged sequence, or when a
// band does not decode to the size its header gives or is not as wide as the first. Bytes
// that hold no more than one PNG file are handed to `decode` as they are.
using PngDecode = std::function<std::optional<PixelImage>(const std::string& png)>;
using PngDecodeInto =
    std::function<bool(const std::string& png, PixelImage& into, int top, int rows)>;
std::optional<PixelImage> DecodeBandedPng(std::string_view bytes, const PngDecode& decode,
                                          const PngDecodeInto& decodeInto);

}  // namespace toolkit
