#include "toolkit/render/picture_bands.h"

#include <cstdint>
#include <cstring>
#include <future>
#include <system_error>

namespace toolkit {
namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
// More than any picture of ours is cut into; a sequence beyond it is not one of them.
constexpr size_t kMostBands = 256;
// Cairo's own limit for a side, and room for a 4K screen's window at 2x many times over.
constexpr int kMostSide = 32767;
constexpr int64_t kMostPixels = int64_t{1} << 26;

uint32_t ReadBe32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | uint32_t{u[3]};
}

}  // namespace

PngSequence SplitPngSequence(std::string_view bytes) {
    PngSequence sequence;
    size_t at = 0;
    while (at < bytes.size()) {
        const bool signature = bytes.size() - at >= sizeof kSignature &&
                               std::memcmp(bytes.data() + at, kSignature, sizeof kSignature) == 0;
        if (!signature || sequence.files.size() == kMostBands) {
            // Bytes after a lone PNG are no band unless another PNG lies among them.
            sequence.damaged = sequence.files.size() > 1 ||
                               (sequence.files.size() == 1 &&
                                bytes.substr(at).find(std::string_view(
                                    kSignature, sizeof kSignature)) != std::string_view::npos);
            return sequence;
        }
        const size_t start = at;
        at += sizeof kSignature;
        for (bool ended = false; !ended;) {
            // Length, type, data, CRC.
            if (bytes.size() - at < 12) {
                sequence.damaged = !sequence.files.empty();
                return sequence;
            }
            const uint32_t length = ReadBe32(bytes.data() + at);
            if (length > 0x7FFFFFFFu || bytes.size() - at - 12 < length) {
                sequence.damaged = !sequence.files.empty();
                return sequence;
            }
            ended = std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0;
            at += 12 + static_cast<size_t>(length);
        }
        sequence.files.push_back(bytes.substr(start, at - start));
    }
    return sequence;
}

std::optional<Size> PngHeaderSize(std::string_view png) {
    // The header is the first chunk: 13 bytes, width and height first.
    if (png.size() < sizeof kSignature + 8 + 13 ||
        std::memcmp(png.data(), kSignature, sizeof kSignature) != 0 ||
        ReadBe32(png.data() + 8) != 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const uint32_t width = ReadBe32(png.data() + 16);
    const uint32_t height = ReadBe32(png.data() + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return std::nullopt;
    return Size{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<PixelImage> DecodeBandedPng(std::string_view bytes, const PngDecode& decode,
                                          const PngDecodeInto& decodeInto) {
    if (!decode || !decodeInto) return std::nullopt;
    const PngSequence sequence = SplitPngSequence(bytes);
    if (sequence.damaged) return std::nullopt;
    if (sequence.files.size() < 2) return decode(std::string(bytes));
    const std::vector<std::string_view>& bands = sequence.files;

    // Every band's place, from the headers, before anything is decoded.
    std::vector<int> tops, heights;
    int width = 0, height = 0;
    for (std::string_view band : bands) {
        const std::optional<Size> size = PngHeaderSize(band);
        if (!size || size->width > kMostSide || size->height > kMostSide - height)
            return std::nullopt;
        if (tops.empty()) width = size->width;
        if (size->width != width) return std::nullopt;
        tops.push_back(height);
        heights.push_back(size->height);
        height += size->height;
    }
    if (int64_t{width} * height > kMostPixels) return std::nullopt;
    PixelImage whole;
    whole.width = width;
    whole.height = height;
    try {
        whole.pixels.resize(static_cast<size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    // Each band writes only its own rows of the whole.
    const auto put = [&](size_t i) noexcept {
        try {
            return decodeInto(std::string(bands[i]), whole, tops[i], heights[i]);
        } catch (...) {
            return false;
        }
    };
    std::vector<std::future<bool>> running;
    std::vector<size_t> here{0};
    running.reserve(bands.size());
    here.reserve(bands.size());
    for (size_t i = 1; i < bands.size(); ++i) {
        try {
            running.push_back(std::async(std::launch::async, put, i));
        } catch (const std::exception&) {
            // No thread to be had: this one decodes the band too.
            here.push_back(i);
        }
    }
    bool ok = true;
    for (size_t i : here) ok = put(i) && ok;
    for (std::future<bool>& band : running) ok = band.get() && ok;
    if (!ok) return std::nullopt;
    return whole;
}

}  // namespace toolkit
