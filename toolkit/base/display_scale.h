#pragma once
// A window's display scale: layout, hit-testing and every coordinate the controls see stay in
// logical pixels; only the renderer's frame is denser, logical size times the scale. Pictures
// come at a few fixed scales beside the 1x ones, chosen per window by these rules.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/base/geometry.h"
#include "toolkit/base/pixel_image.h"

namespace toolkit {

// The scales, in percent, at which the build renders every picture (app/res/images.cmake
// renders the same list): 100 is the picture itself, the others "IMG:name@1.25x" and so on.
std::span<const int> PictureScalePercents();

// The reference of a picture at a scale: "IMG:dlg_bkg1" at 125 is "IMG:dlg_bkg1@1.25x"; at 100
// the reference itself.
std::string ScaledPictureReference(std::string_view reference, int percent);

// The picture scales to try for a display scale, best first: the smallest at or above it (a
// picture scaled down stays sharp), then the larger ones, then the smaller ones, largest
// first, down to 100.
std::vector<int> PictureScalesFor(double scale);

// A picture as loaded for a display scale, with the scale it was rendered at.
struct ScaledPicture {
    PixelImage pixels;
    double scale = 1.0;
};
std::optional<ScaledPicture> LoadPictureFor(
    const std::function<std::optional<PixelImage>(std::string_view)>& load,
    std::string_view reference, double scale);

// A scale from a system's dots per inch (96 is 1x). Unusable values give 1.
double ScaleFromDpi(int dpi);
// A scale a window can use: finite, from 0.5 to 8; anything else is 1.
double SaneScale(double scale);

// Logical to device pixels. Edges are rounded, so rectangles that touch in logical pixels
// touch in device pixels too and no seam opens between them at a fractional scale.
int ToDevice(int logical, double scale);
Rect ToDevice(const Rect& logical, double scale);
Size ToDevice(Size logical, double scale);
// The device pixels a logical rectangle touches (outer edges).
Rect ToDeviceCovering(const Rect& logical, double scale);
// Device lengths back to logical ones, rounded up so that a measured text always fits the box
// it is given.
int ToLogicalCeil(double device, double scale);
// A device point to the logical pixel under it.
Point ToLogical(Point device, double scale);
// The logical pixels covering a device rectangle.
Rect ToLogicalCovering(const Rect& device, double scale);

}  // namespace toolkit
