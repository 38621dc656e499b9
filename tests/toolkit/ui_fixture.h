#pragma once
// A toolkit application on the headless backend with the program's embedded resources, and
// helpers for snapshot comparison.
#include <memory>
#include <string>

#include "toolkit/backend/headless/headless_backend.h"
#include "toolkit/base/pixel_image.h"
#include "toolkit/host/host_wnd.h"
#include "toolkit/host/ui_application.h"

namespace kelvane_test {

// Points fontconfig at the test font set. Must run before the first text is measured.
void PinFonts();

class HeadlessUi {
  public:
    HeadlessUi();
    ~HeadlessUi();
    toolkit::CHeadlessBackend& Backend() { return *backend_; }
    toolkit::CUiApplication& App() { return *app_; }

  private:
    toolkit::CHeadlessBackend* backend_;
    std::unique_ptr<toolkit::CUiApplication> app_;
};

toolkit::CHeadlessWindow& HeadlessOf(toolkit::SHostWnd& window);

// The reference picture `name` of a test area ("toolkit", "ui"). Windows keeps references of
// its own (GDI+ draws text with other metrics and antialiasing than cairo and pango), in the
// area's snapshots/win folder.
std::string SnapshotReference(const std::string& area, const std::string& name);

// The reference name of a picture drawn at a display scale: "page2_done" at 2 is
// "page2_done@2x", at 1.5 "page2_done@1.5x"; at 1 the name itself.
std::string ScaledName(const std::string& name, double scale);

// Each `factor` x `factor` block of premultiplied pixels averaged into one: a frame drawn at an
// integer scale brought back to the logical size.
toolkit::PixelImage Downsample(const toolkit::PixelImage& image, int factor);

// Of the pixels a text's strokes touch in `area` (white text on a dark ground), the share that
// are neither ground nor full stroke: the soft edge. Drawn at twice the density, a stroke's
// edge stays about one device pixel wide while its area grows fourfold, so the share falls;
// a 1x drawing blown up keeps the 1x share (pixel-doubled) or grows it (filtered).
double SoftEdgeShare(const toolkit::PixelImage& image, const toolkit::Rect& area);

// Each pixel as a 2x2 block: a 1x frame blown up as sharply as it can be.
toolkit::PixelImage PixelDoubled(const toolkit::PixelImage& image);

// Centre of a control's rectangle, for synthetic clicks.
toolkit::Point CentreOf(const toolkit::CControl& control);

// Compares with the reference PNG pixel by pixel. With KELVANE_UPDATE_SNAPSHOTS=1 in the
// environment the reference is written instead (tests/toolkit/update_snapshots.sh). Returns an
// empty string on a match, else what differs; the actual image is saved next to the build's
// test output for inspection.
std::string CompareWithReference(const toolkit::PixelImage& actual, const std::string& reference);

// Pixels whose colour channels differ by more than `tolerance`, counting only pixels that are
// opaque in `mask`.
int CountDifferentPixels(const toolkit::PixelImage& a, const toolkit::PixelImage& b, int tolerance,
                         const toolkit::PixelImage* mask = nullptr);

}  // namespace kelvane_test
