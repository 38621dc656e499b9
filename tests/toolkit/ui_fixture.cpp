/*
 * Builds a UI application that draws into memory, and turns its frames into checks on pixels.
 * Fonts are pinned before the application exists, so text is measured with the same faces on each
 * run. A test takes a frame as a PixelImage, may shrink, double or measure it, then passes it with
 * a path from SnapshotReference to CompareWithReference, which relies on CountDifferentPixels at
 * zero tolerance. The image helpers keep no state and return new images; pixels are packed 32-bit
 * values stored row by row.
 */
#include "tests/toolkit/ui_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/res/embedded_resources.h"
#include "app/res/named_control_ids.h"
#include "app/res/ui_resources.h"
#include "toolkit/base/display_scale.h"

namespace kelvane_test {

void PinFonts() {
#ifndef _WIN32
    // The final 1 replaces a value already set in the environment, so a developer's own font setup
    // cannot change the pictures.
    setenv("FONTCONFIG_FILE", KELVANE_TEST_FONTS_CONF, 1);
#endif
    // On Windows the test prefix maps the skins' font names to the pinned face instead.
}

std::string SnapshotReference(const std::string& area, const std::string& name) {
#ifdef _WIN32
    const char* system = "win/";
#else
    const char* system = "";
#endif
    return std::string(KELVANE_SOURCE_DIR) + "/tests/" + area + "/snapshots/" + system + name +
           ".png";
}

HeadlessUi::HeadlessUi() {
    PinFonts();
    auto backend = std::make_unique<toolkit::CHeadlessBackend>();
    // The plain pointer is taken before the move empties the unique_ptr. From then on the
    // application owns the backend, so Backend() is usable only while app_ lives.
    backend_ = backend.get();
    app_ = std::make_unique<toolkit::CUiApplication>(std::move(backend));
    app_->RegisterNamedIds(kelvane::kNamedControlIds);
    app_->AddResourceProvider(
        std::make_shared<toolkit::CResourceProvider>(kelvane::EmbeddedResources()),
        kelvane::kUiDefinition);
}

HeadlessUi::~HeadlessUi() = default;

toolkit::CHeadlessWindow& HeadlessOf(toolkit::SHostWnd& window) {
    // The window's backend must already be a CHeadlessWindow, since the cast result is used
    // without a test.
    return *dynamic_cast<toolkit::CHeadlessWindow*>(window.Backend());
}

std::string ScaledName(const std::string& name, double scale) {
    if (scale == 1.0) return name;
    // Rounding matters because 1.15 * 100 is slightly below 115 in binary and a plain cast would
    // give 114.
    const std::string ref =
        toolkit::ScaledPictureReference("IMG:" + name, static_cast<int>(std::lround(scale * 100)));
    // Drops the four characters of "IMG:" that were added only to form a picture reference.
    return ref.substr(4);
}

toolkit::PixelImage Downsample(const toolkit::PixelImage& image, int factor) {
    toolkit::PixelImage out;
    // Integer division drops leftover columns and rows: a width of 5 at factor 2 gives 2.
    out.width = image.width / factor;
    out.height = image.height / factor;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    const int n = factor * factor;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            uint32_t sum[4] = {};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    const uint32_t p = image.At(x * factor + dx, y * factor + dy);
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                }
            uint32_t q = 0;
            // Adding n / 2 rounds to nearest: at factor 2, a channel sum of 2 gives (2 + 2) / 4 =
            // 1, a sum of 1 gives 0. A full block gives (1020 + 2) / 4 = 255, so no channel spills
            // into its neighbour.
            for (int c = 0; c < 4; ++c) q |= ((sum[c] + n / 2) / n) << (8 * c);
            out.pixels[static_cast<size_t>(y) * out.width + x] = q;
        }
    return out;
}

double SoftEdgeShare(const toolkit::PixelImage& image, const toolkit::Rect& area) {
    std::vector<int> levels;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t p = image.At(x, y);
            using P = toolkit::PixelImage;
            levels.push_back((P::Red(p) + P::Green(p) + P::Blue(p)) / 3);
        }
    std::vector<int> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // The lower quartile stands for the background, which holds as long as ground fills more than
    // a quarter of the area; a few darker pixels do not shift it as a minimum would.
    const double ground = sorted[sorted.size() / 4];
    const double ink = sorted.back();
    int touched = 0, soft = 0;
    for (int level : levels) {
        // With ground 20 and ink 220, level 40 gives 0.1 and is ignored, 120 gives 0.5 and is
        // soft, 220 gives 1 and is touched only. In a flat area this is 0 / 0, a NaN that fails
        // both tests, so the result is 1.0, the softest value.
        const double t = (level - ground) / (ink - ground);
        if (t > 0.15) ++touched;
        if (t > 0.15 && t < 0.85) ++soft;
    }
    return touched ? static_cast<double>(soft) / touched : 1.0;
}

toolkit::PixelImage PixelDoubled(const toolkit::PixelImage& image) {
    toolkit::PixelImage out;
    out.width = image.width * 2;
    out.height = image.height * 2;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.pixels.push_back(image.At(x / 2, y / 2));
    return out;
}

toolkit::Point CentreOf(const toolkit::CControl& control) {
    const auto& r = control.GetRect();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

int CountDifferentPixels(const toolkit::PixelImage& a, const toolkit::PixelImage& b, int tolerance,
                         const toolkit::PixelImage* mask) {
    // One more than the pixel count, so a size mismatch is never zero and cannot be mistaken for a
    // real count.
    if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            // The mask is read at the same coordinates, so it must cover the whole image. With a
            // mask, alpha is left out of the comparison below; without one it counts like a
            // colour.
            if (mask && toolkit::PixelImage::Alpha(mask->At(x, y)) != 255) continue;
            uint32_t p = a.At(x, y), q = b.At(x, y);
            auto d = [](uint8_t u, uint8_t v) { return std::abs(int(u) - int(v)); };
            using P = toolkit::PixelImage;
            if (d(P::Red(p), P::Red(q)) > tolerance || d(P::Green(p), P::Green(q)) > tolerance ||
                d(P::Blue(p), P::Blue(q)) > tolerance ||
                (!mask && d(P::Alpha(p), P::Alpha(q)) > tolerance))
                ++count;
        }
    }
    return count;
}

std::string CompareWithReference(const toolkit::PixelImage& actual, const std::string& reference) {
    namespace fs = std::filesystem;
    const char* update = std::getenv("KELVANE_UPDATE_SNAPSHOTS");
    // Only the exact value "1" rewrites references; other values compare as usual. This path
    // returns before any comparison, so an update run reports only a failed write.
    if (update && std::string(update) == "1") {
        fs::create_directories(fs::path(reference).parent_path());
        return actual.SavePng(reference) ? "" : "cannot write " + reference;
    }
    fs::path out =
        fs::path(KELVANE_BINARY_DIR) / "snapshot-actual" / fs::path(reference).filename();
    fs::create_directories(out.parent_path());
    // Saved before the reference is loaded, so the picture is there to look at even when the
    // reference is missing or has another size.
    actual.SavePng(out.string());
    auto expected = toolkit::PixelImage::LoadPng(reference);
    if (!expected)
        return "no reference " + reference +
               " (run tests/toolkit/update_snapshots.sh to make it on purpose)";
    if (expected->width != actual.width || expected->height != actual.height)
        return "size differs from " + reference;
    int diff = CountDifferentPixels(actual, *expected, 0);
    if (diff)
        return std::to_string(diff) + " pixels differ from " + reference + "; actual in " +
               out.string();
    return "";
}

}  // namespace kelvane_test
