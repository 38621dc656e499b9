// Pictures stored as bands of PNG files: the bands stack into the whole picture, a sequence
// that is damaged anywhere gives no picture rather than part of one, and every banded picture
// the build embeds holds exactly the pixels of the whole picture it was cut from.
#include "toolkit/render/picture_bands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/res/embedded_resources.h"
#include "tests/toolkit/ui_fixture.h"
#include "toolkit/base/text_util.h"
#include "toolkit/render/image_decoder.h"

namespace {

using toolkit::PixelImage;

// Small pictures of the build as fixtures: two of one width, one of another.
struct Fixtures {
    kelvane_test::HeadlessUi ui;
    std::string min{*ui.App().FindResource("IMG:btn_min")};      // 96x24
    std::string close{*ui.App().FindResource("IMG:btn_close")};  // 96x24
    std::string edit{*ui.App().FindResource("IMG:edit_bkg")};    // 144x36
};

std::optional<PixelImage> Decode(const std::string& bytes) {
    return toolkit::CreateImageDecoder("imgdecoder-gdip")->Decode(bytes);
}

// Rows [top, top + part.height) of `whole` are `part`.
bool RowsAre(const PixelImage& whole, int top, const PixelImage& part) {
    if (whole.width != part.width || top + part.height > whole.height) return false;
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            if (whole.At(x, top + y) != part.At(x, y)) return false;
    return true;
}

TEST(PictureBands, BandsStackTopFirstIntoOnePicture) {
    Fixtures f;
    const auto min = Decode(f.min), close = Decode(f.close);
    ASSERT_TRUE(min && close);
    ASSERT_NE(min->pixels, close->pixels);

    const auto two = Decode(f.min + f.close);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->width, 96);
    EXPECT_EQ(two->height, 48);
    EXPECT_TRUE(RowsAre(*two, 0, *min));
    EXPECT_TRUE(RowsAre(*two, 24, *close));

    const auto three = Decode(f.close + f.min + f.close);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->height, 72);
    EXPECT_TRUE(RowsAre(*three, 0, *close));
    EXPECT_TRUE(RowsAre(*three, 24, *min));
    EXPECT_TRUE(RowsAre(*three, 48, *close));

    const std::string strip = f.close + f.min + f.edit;
    const toolkit::PngSequence split = toolkit::SplitPngSequence(strip);
    EXPECT_FALSE(split.damaged);
    ASSERT_EQ(split.files.size(), 3u);
    EXPECT_EQ(split.files[1], f.min);
    EXPECT_EQ(toolkit::PngHeaderSize(split.files[2]), (toolkit::Size{144, 36}));
}

TEST(PictureBands, ALonePngReadsAsBefore) {
    Fixtures f;
    const auto lone = Decode(f.min);
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->width, 96);
    EXPECT_EQ(lone->height, 24);
    // PNG readers stop at IEND: what follows a lone picture, if it is no other, is not read.
    const auto followed = Decode(f.min + "trailing bytes");
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->pixels, lone->pixels);
    EXPECT_FALSE(Decode("not a picture"));
    EXPECT_FALSE(Decode(""));
}

TEST(PictureBands, ADamagedSequenceGivesNoPicture) {
    Fixtures f;
    // The second band's height in its header, one more than its rows: the header no longer
    // matches its checksum, and no reader takes the band.
    std::string taller = f.close;
    taller[23] = static_cast<char>(taller[23] + 1);
    std::string many;
    for (int i = 0; i < 257; ++i) many += f.min;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"the last band cut short", f.min + f.close.substr(0, f.close.size() - 5)},
        {"the last band only begun", f.min + f.close.substr(0, 12)},
        {"bytes between bands", f.min + "x" + f.close},
        {"bytes after the bands", f.min + f.close + "x"},
        {"bands of two widths", f.min + f.edit},
        {"a band that does not decode", f.min + taller},
        {"more bands than any picture has", many},
    };
    for (const auto& c : cases) EXPECT_FALSE(Decode(c.bytes)) << c.what;
    EXPECT_TRUE(toolkit::SplitPngSequence(f.min + f.close.substr(0, 30)).damaged);
    EXPECT_FALSE(toolkit::SplitPngSequence(f.min + "x").damaged);
}

// Every picture the build embeds as bands decodes to exactly the pixels of the whole
// rendering it was cut from; the large scaled pictures are banded and the 1x ones are not.
TEST(PictureBands, EmbeddedBandsAreTheWholeRenderingPixelForPixel) {
    kelvane_test::HeadlessUi ui;
    toolkit::CResourceProvider provider(kelvane::EmbeddedResources());
    int banded = 0;
    bool backgroundBanded = false;
    for (const toolkit::EmbeddedResource& r : provider.Table()) {
        if (toolkit::ToLowerAscii(r.type) != "img") continue;
        const std::string name = toolkit::ToLowerAscii(r.name);
        SCOPED_TRACE(name);
        const std::string_view bytes(reinterpret_cast<const char*>(r.data), r.size);
        const toolkit::PngSequence split = toolkit::SplitPngSequence(bytes);
        EXPECT_FALSE(split.damaged);
        if (name.find('@') == std::string::npos) {
            EXPECT_EQ(split.files.size(), 1u) << "a 1x picture stays one PNG";
            continue;
        }
        if (split.files.size() < 2) continue;
        ++banded;
        if (name == "dlg_bkg1@2x") backgroundBanded = true;
        const auto decoded = Decode(std::string(bytes));
        const auto whole = PixelImage::LoadPng(
            (std::filesystem::path(KELVANE_BINARY_DIR) / "res" / "image" / (name + ".png"))
                .string());
        ASSERT_TRUE(decoded);
        ASSERT_TRUE(whole);
        EXPECT_EQ(decoded->width, whole->width);
        EXPECT_EQ(decoded->height, whole->height);
        EXPECT_TRUE(decoded->pixels == whole->pixels);
    }
    EXPECT_TRUE(backgroundBanded);
    EXPECT_GE(banded, 6);
}

}  // namespace
