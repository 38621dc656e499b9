// The rendered pictures are cut and placed by the layouts by pixel: a wrong size shifts every
// state of a strip, two equal states make a button look dead, and a stray alpha value shows the
// desktop through the window. These checks read the PNGs the build produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/art/png_image.h"

namespace kelvane_test_art {
namespace {

std::string ImagePath(const std::string& name) {
    return std::string(KELVANE_BINARY_DIR) + "/res/image/" + name + ".png";
}

std::string IconPath(int size) {
    return std::string(KELVANE_BINARY_DIR) + "/res/icon/icon_logo_" + std::to_string(size) + ".png";
}

// What the user sees of a pixel: the picture laid over the window's dark surface.
Rgba OverDark(Rgba p) {
    const Rgba ground{16, 24, 38, 255};
    auto mix = [&](uint8_t c, uint8_t g) {
        return static_cast<uint8_t>((c * p.a + g * (255 - p.a) + 127) / 255);
    };
    return Rgba{mix(p.r, ground.r), mix(p.g, ground.g), mix(p.b, ground.b), 255};
}

int MaxChannelDelta(Rgba a, Rgba b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Pixels of two frames of a strip that a user can tell apart on the dark window.
int VisiblyDifferentPixels(const PngImage& strip, int frameWidth, int first, int second) {
    int count = 0;
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const Rgba a = OverDark(strip.at(first * frameWidth + x, y));
            const Rgba b = OverDark(strip.at(second * frameWidth + x, y));
            if (MaxChannelDelta(a, b) > 24) ++count;
        }
    }
    return count;
}

struct Picture {
    const char* name;
    int width;
    int height;
    int states;
};

void PrintTo(const Picture& p, std::ostream* os) {
    *os << p.name << " " << p.width << "x" << p.height << " (" << p.states << " states)";
}

// Every picture the layouts name, with the size and strip the skins cut it into.
const Picture kPictures[] = {
    {"dlg_bkg1", 864, 508, 1},    {"dlg_bkg2", 864, 508, 1},         {"btn_min", 96, 24, 4},
    {"btn_close", 96, 24, 4},     {"edit_bkg", 144, 36, 4},          {"btn_bkg1", 496, 36, 4},
    {"btn_bkg2", 496, 36, 4},     {"btn_select_folder", 64, 16, 4},  {"progress_bkgnd", 12, 6, 1},
    {"progress_frgnd", 12, 6, 1}, {"download_complete", 128, 32, 1}, {"game_logo1", 530, 254, 1},
    {"game_logo2", 614, 242, 1},  {"message_box_bkg", 408, 248, 1},
};

class PictureTest : public ::testing::TestWithParam<Picture> {};

TEST_P(PictureTest, HasTheLayoutSizeAndAnAlphaChannel) {
    const Picture& picture = GetParam();
    const PngImage image = PngImage::Load(ImagePath(picture.name));
    ASSERT_GT(image.width(), 0) << image.error();
    EXPECT_EQ(image.width(), picture.width);
    EXPECT_EQ(image.height(), picture.height);
    EXPECT_TRUE(image.hasAlpha()) << "the window is translucent; every picture needs alpha";
}

TEST_P(PictureTest, EveryStateFrameShowsSomething) {
    const Picture& picture = GetParam();
    const PngImage image = PngImage::Load(ImagePath(picture.name));
    ASSERT_EQ(image.width(), picture.width) << image.error();
    const int frameWidth = picture.width / picture.states;
    for (int state = 0; state < picture.states; ++state) {
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < frameWidth; ++x)
                if (image.at(state * frameWidth + x, y).a > 32) ++drawn;
        EXPECT_GT(drawn, 0) << picture.name << " state " << state << " is empty";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// Each picture at each display scale: every side the 1x side times the scale rounded half up,
// the frames of a strip whole and each still showing something, and the picture the same
// drawing as at 1x (averaged down to the 1x size, close to the 1x picture).
TEST_P(PictureTest, AtEveryDisplayScaleIsTheSameDrawingDenser) {
    const Picture& picture = GetParam();
    const PngImage one = PngImage::Load(ImagePath(picture.name));
    ASSERT_EQ(one.width(), picture.width) << one.error();
    for (const auto& [suffix, percent] :
         {std::pair{"@1.25x", 125}, std::pair{"@1.5x", 150}, std::pair{"@2x", 200}}) {
        SCOPED_TRACE(suffix);
        const PngImage image = PngImage::Load(ImagePath(std::string(picture.name) + suffix));
        ASSERT_GT(image.width(), 0) << image.error();
        EXPECT_EQ(image.width(), (picture.width * percent + 50) / 100);
        EXPECT_EQ(image.height(), (picture.height * percent + 50) / 100);
        EXPECT_TRUE(image.hasAlpha());
        EXPECT_EQ(image.width() % picture.states, 0) << "a frame would be cut";
        // Sampled at each 1x pixel's centre, the dense picture shows what the 1x one shows.
        int far = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const int sx =
                    std::min(image.width() - 1, (2 * x + 1) * image.width() / (2 * picture.width));
                const int sy = std::min(image.height() - 1,
                                        (2 * y + 1) * image.height() / (2 * picture.height));
                if (MaxChannelDelta(OverDark(one.at(x, y)), OverDark(image.at(sx, sy))) > 96) ++far;
            }
        // A small picture's antialiased rim is a large share of it.
        EXPECT_LE(far, std::max(8, picture.width * picture.height / 20)) << "not the same drawing";
    }
}

// The button strips: normal, hover, pressed, disabled.
const Picture kStrips[] = {
    {"btn_min", 96, 24, 4},   {"btn_close", 96, 24, 4}, {"edit_bkg", 144, 36, 4},
    {"btn_bkg1", 496, 36, 4}, {"btn_bkg2", 496, 36, 4}, {"btn_select_folder", 64, 16, 4},
};

class StripTest : public ::testing::TestWithParam<Picture> {};

TEST_P(StripTest, StateFramesAreVisiblyDistinct) {
    const Picture& picture = GetParam();
    const PngImage image = PngImage::Load(ImagePath(picture.name));
    ASSERT_EQ(image.width(), picture.width) << image.error();
    const int frameWidth = picture.width / picture.states;
    // A handful of anti-aliased pixels is not a state change the eye notices; ask for a
    // glyph-sized difference at least.
    const int needed = std::max(12, frameWidth * picture.height / 50);
    for (int a = 0; a < picture.states; ++a) {
        for (int b = a + 1; b < picture.states; ++b) {
            EXPECT_GE(VisiblyDifferentPixels(image, frameWidth, a, b), needed)
                << picture.name << ": states " << a << " and " << b << " look alike";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Strips, StripTest, ::testing::ValuesIn(kStrips),
                         [](const auto& info) { return std::string(info.param.name); });

// Frame skins stretch the middle of each frame to the control's width; anything in the middle
// columns that is not the same from column to column turns into streaks.
struct StretchedFrame {
    const char* name;
    int states;
    int marginX;
};

void PrintTo(const StretchedFrame& f, std::ostream* os) {
    *os << f.name;
}

const StretchedFrame kStretched[] = {
    {"edit_bkg", 4, 5},
    {"progress_bkgnd", 1, 5},
    {"progress_frgnd", 1, 5},
};

class StretchTest : public ::testing::TestWithParam<StretchedFrame> {};

TEST_P(StretchTest, MiddleColumnsAreUniform) {
    const StretchedFrame& frame = GetParam();
    const PngImage image = PngImage::Load(ImagePath(frame.name));
    ASSERT_GT(image.width(), 0) << image.error();
    const int frameWidth = image.width() / frame.states;
    for (int state = 0; state < frame.states; ++state) {
        const int left = state * frameWidth + frame.marginX;
        const int right = (state + 1) * frameWidth - frame.marginX;
        for (int y = 0; y < image.height(); ++y) {
            const Rgba reference = image.at(left, y);
            for (int x = left + 1; x < right; ++x) {
                const Rgba p = image.at(x, y);
                ASSERT_LE(MaxChannelDelta(OverDark(p), OverDark(reference)), 2)
                    << frame.name << " state " << state << " column " << x << " row " << y;
                ASSERT_LE(std::abs(p.a - reference.a), 2)
                    << frame.name << " state " << state << " column " << x << " row " << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, StretchTest, ::testing::ValuesIn(kStretched),
                         [](const auto& info) { return std::string(info.param.name); });

struct Area {
    int left, top, right, bottom;
};

int CountPixels(const PngImage& image, Area area, bool (*test)(Rgba)) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (test(image.at(x, y))) ++count;
    return count;
}

// Where text or controls sit on a background, the desktop must not shine through.
struct OpaqueArea {
    const char* name;
    Area area;
};

const OpaqueArea kOpaqueAreas[] = {
    // page backgrounds, everywhere but the rounded corners
    {"dlg_bkg1", {12, 0, 852, 508}},
    {"dlg_bkg1", {0, 12, 864, 496}},
    {"dlg_bkg2", {12, 0, 852, 508}},
    {"dlg_bkg2", {0, 12, 864, 496}},
    // the message box's caption area, which holds its text and buttons
    {"message_box_bkg", {24, 24, 384, 224}},
};

TEST(PictureAlpha, BackgroundsAreOpaqueUnderTheControls) {
    for (const OpaqueArea& opaque : kOpaqueAreas) {
        const PngImage image = PngImage::Load(ImagePath(opaque.name));
        ASSERT_GT(image.width(), 0) << image.error();
        EXPECT_EQ(CountPixels(image, opaque.area, [](Rgba p) { return p.a < 255; }), 0)
            << opaque.name << " lets the desktop through";
    }
}

TEST(PictureAlpha, FinishedPageArtworkLeavesTheCompletionBadgeVisible) {
    // The artwork is drawn after the badge and covers it where they overlap: window rectangle
    // (368,297)-(496,329) for the badge, artwork placed at (125,92).
    const PngImage art = PngImage::Load(ImagePath("game_logo2"));
    ASSERT_GT(art.width(), 0) << art.error();
    const Area overBadge{368 - 125, 297 - 92, 496 - 125, 329 - 92};
    EXPECT_EQ(CountPixels(art, overBadge, [](Rgba p) { return p.a > 40; }), 0);
}

TEST(PictureAlpha, ArtworkOverTheTransparentBandHasNoHaze) {
    // Rows 0-31 of the window lie over the desktop. Where no compositor runs, the window's shape
    // keeps or drops each pixel whole, so a half-transparent glow there would turn into a solid
    // blotch; only the artwork's own anti-aliased edges may be partly transparent.
    const PngImage art = PngImage::Load(ImagePath("game_logo1"));
    ASSERT_GT(art.width(), 0) << art.error();
    const Area band{0, 0, art.width(), 32};
    const int solid = CountPixels(art, band, [](Rgba p) { return p.a >= 240; });
    const int haze = CountPixels(art, band, [](Rgba p) { return p.a > 8 && p.a < 240; });
    EXPECT_GT(solid, 0) << "the emblem should rise above the window's edge";
    EXPECT_LE(haze, solid / 2) << "solid " << solid << ", half-transparent " << haze;
}

const int kIconSizes[] = {16, 24, 32, 48, 64, 72, 96, 128, 256};

class IconTest : public ::testing::TestWithParam<int> {};

TEST_P(IconTest, IsSquareWithAnOpaqueCentre) {
    const int size = GetParam();
    const PngImage icon = PngImage::Load(IconPath(size));
    ASSERT_GT(icon.width(), 0) << icon.error();
    EXPECT_EQ(icon.width(), size);
    EXPECT_EQ(icon.height(), size);
    EXPECT_TRUE(icon.hasAlpha());
    EXPECT_EQ(icon.at(size / 2, size / 2).a, 255);
    // The tile has rounded corners; a square block would show that the source lost its shape.
    EXPECT_LT(icon.at(0, 0).a, 128);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconTest, ::testing::ValuesIn(kIconSizes));

}  // namespace
}  // namespace kelvane_test_art
