/*
 * Converts between logical and device pixels and picks which rendering of a picture suits a
 * display scale. LoadPictureFor gets its order of attempts from PictureScalesFor, builds a
 * reference for each and returns the first one that loads, together with the scale it was rendered
 * at. The pixel conversions use the scale exactly as given, so it has to be a usable one already,
 * such as SaneScale returns; the logical ones divide by it.
 */
#include "toolkit/base/display_scale.h"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

// Must stay in ascending order: PictureScalesFor sorts nothing and relies on it for its best-first
// result.
constexpr int kPercents[] = {100, 125, 150, 200};

}  // namespace

std::span<const int> PictureScalePercents() {
    return kPercents;
}

std::string ScaledPictureReference(std::string_view reference, int percent) {
    std::string ref(reference);
    if (percent == 100) return ref;
    // 125 -> "1.25", 150 -> "1.5", 200 -> "2".
    std::string suffix = std::to_string(percent / 100);
    if (int fraction = percent % 100; fraction != 0) {
        suffix += '.';
        suffix += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) suffix += static_cast<char>('0' + fraction % 10);
    }
    return ref + "@" + suffix + "x";
}

// At 1.3, wanted is 1300, so 150 and 200 go above and 100 and 125 below; with the latter reversed
// the order is 150, 200, 125, 100.
std::vector<int> PictureScalesFor(double scale) {
    // A hair below a scale still counts as it: 120 dpi is exactly 125 %.
    const int wanted = static_cast<int>(std::lround(SaneScale(scale) * 1000.0));
    std::vector<int> above, below;
    for (int p : kPercents) (p * 10 >= wanted ? above : below).push_back(p);
    std::reverse(below.begin(), below.end());
    above.insert(above.end(), below.begin(), below.end());
    return above;
}

std::optional<ScaledPicture> LoadPictureFor(
    const std::function<std::optional<PixelImage>(std::string_view)>& load,
    std::string_view reference, double scale) {
    if (!load) return std::nullopt;
    for (int percent : PictureScalesFor(scale)) {
        if (auto pixels = load(ScaledPictureReference(reference, percent)))
            return ScaledPicture{std::move(*pixels), percent / 100.0};
    }
    return std::nullopt;
}

double ScaleFromDpi(int dpi) {
    return dpi > 0 ? SaneScale(dpi / 96.0) : 1.0;
}

double SaneScale(double scale) {
    // Values out of range fall back to 1 and are not clamped to the nearest limit: 40 dpi gives
    // about 0.42 and so 1.0.
    return std::isfinite(scale) && scale >= 0.5 && scale <= 8.0 ? scale : 1.0;
}

int ToDevice(int logical, double scale) {
    return static_cast<int>(std::lround(logical * scale));
}

Rect ToDevice(const Rect& logical, double scale) {
    return {ToDevice(logical.left, scale), ToDevice(logical.top, scale),
            ToDevice(logical.right, scale), ToDevice(logical.bottom, scale)};
}

// Rounds the lengths themselves, so the result can differ from the size of a converted Rect: at
// 1.5 a width of 1 becomes 2, while edges 1 and 2 become 2 and 3, a width of 1.
Size ToDevice(Size logical, double scale) {
    return {ToDevice(logical.width, scale), ToDevice(logical.height, scale)};
}

Rect ToDeviceCovering(const Rect& logical, double scale) {
    return {static_cast<int>(std::floor(logical.left * scale)),
            static_cast<int>(std::floor(logical.top * scale)),
            static_cast<int>(std::ceil(logical.right * scale)),
            static_cast<int>(std::ceil(logical.bottom * scale))};
}

int ToLogicalCeil(double device, double scale) {
    // Hinted lengths are whole device pixels; the small allowance keeps 30 / 1.5 at 20.
    return static_cast<int>(std::ceil(device / scale - 1e-6));
}

// floor and not a plain cast, which would round towards zero: at 1.5 a device x of -1 belongs to
// logical pixel -1, not 0.
Point ToLogical(Point device, double scale) {
    return {static_cast<int>(std::floor(device.x / scale)),
            static_cast<int>(std::floor(device.y / scale))};
}

Rect ToLogicalCovering(const Rect& device, double scale) {
    return {static_cast<int>(std::floor(device.left / scale)),
            static_cast<int>(std::floor(device.top / scale)),
            static_cast<int>(std::ceil(device.right / scale)),
            static_cast<int>(std::ceil(device.bottom / scale))};
}

}  // namespace toolkit
