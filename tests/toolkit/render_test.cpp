// Rendering on the headless host: each page and state as pixels, compared with reference
// images, and the skins' state cells.
#include <gtest/gtest.h>

#include "tests/toolkit/ui_fixture.h"
#ifndef _WIN32
#include "toolkit/render/cairo/cairo_renderer.h"
#endif
#include "toolkit/base/display_scale.h"
#include "toolkit/model/control.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/model/tab_control.h"
#include "toolkit/render/frame_renderer.h"
#include "toolkit/render/image_decoder.h"

namespace {

using kelvane_test::CompareWithReference;
using toolkit::PixelImage;

std::string Reference(const std::string& name) {
    return kelvane_test::SnapshotReference("toolkit", name);
}

class MainWindowRender : public ::testing::Test {
  protected:
    kelvane_test::HeadlessUi ui;
    toolkit::SHostWnd window{"LAYOUT:XML_MAINWND"};

    void SetUp() override { ASSERT_TRUE(window.Create()); }
    void ShowPage(int page) {
        auto* tab = window.FindChildByNameAs<toolkit::CTabControl>("tab_install_page");
        ASSERT_TRUE(tab);
        tab->SetCurSel(page);
    }
};

TEST_F(MainWindowRender, PageChooseFolderMatchesReference) {
    window.FindChildByName("edid_install_dir")->SetText(u"C:\\Program Files (x86)\\Steam");
    EXPECT_EQ(CompareWithReference(window.Frame(), Reference("page0_choose_folder")), "");
}

TEST_F(MainWindowRender, PageProgressMatchesReference) {
    ShowPage(1);
    // What the window shows mid-download.
    window.FindChildByName("text_download_progress")->SetText(u"正在下载45%");
    window.FindChildByNameAs<toolkit::CProgressBar>("progress_download_install")->SetValue(45);
    window.FindChildByName("text_size_downloaded")->SetText(u"1.2GB");
    window.FindChildByName("text_size_total")->SetText(u"2.6GB");
    EXPECT_EQ(CompareWithReference(window.Frame(), Reference("page1_progress")), "");
}

TEST_F(MainWindowRender, PageFailedMatchesReference) {
    ShowPage(1);
    auto* progress = window.FindChildByName("text_download_progress");
    progress->SetAttribute("colorText", "#FF3333");
    progress->SetText(u"@string/text_download_failed");
    window.FindChildByNameAs<toolkit::CProgressBar>("progress_download_install")->SetValue(62);
    window.FindChildByName("text_size_downloaded")->SetText(u"1.6GB");
    window.FindChildByName("text_size_total")->SetText(u"2.6GB");
    window.FindChildByName("btn_stop")->SetVisible(false);
    window.FindChildByName("btn_retry")->SetVisible(true);
    EXPECT_EQ(CompareWithReference(window.Frame(), Reference("page1_failed")), "");
}

TEST_F(MainWindowRender, PageDoneMatchesReference) {
    ShowPage(2);
    EXPECT_EQ(CompareWithReference(window.Frame(), Reference("page2_done")), "");
}

// The pages as the scaled tests draw them: the texts of a download in progress on page 1.
void ShowSamplePage(toolkit::SHostWnd& window, int page) {
    window.FindChildByName("edid_install_dir")->SetText(u"C:\\Program Files (x86)\\Steam");
    window.FindChildByNameAs<toolkit::CTabControl>("tab_install_page")->SetCurSel(page);
    if (page == 1) {
        window.FindChildByName("text_download_progress")->SetText(u"正在下载45%");
        window.FindChildByNameAs<toolkit::CProgressBar>("progress_download_install")->SetValue(45);
        window.FindChildByName("text_size_downloaded")->SetText(u"1.2GB");
        window.FindChildByName("text_size_total")->SetText(u"2.6GB");
    }
}

const char* const kSamplePages[] = {"page0_choose_folder", "page1_progress", "page2_done"};

// Every control's name (or kind and place in the tree) with its rectangle.
void CollectRects(const toolkit::CControl& control, const std::string& path,
                  std::vector<std::pair<std::string, toolkit::Rect>>& out) {
    out.emplace_back(path + "/" + control.Name(), control.GetRect());
    int i = 0;
    for (const auto& child : control.Children())
        CollectRects(*child, path + "/" + std::to_string(i++), out);
}

// At 2x and at one fractional scale every page is drawn into a frame of the logical size
// times the scale, text shaped at that size, and matches its own reference.
TEST(ScaledRender, EveryPageAtTwoScalesMatchesReferences) {
    for (double scale : {2.0, 1.5}) {
        kelvane_test::HeadlessUi ui;
        ui.Backend().SetScale(scale);
        toolkit::SHostWnd window("LAYOUT:XML_MAINWND");
        ASSERT_TRUE(window.Create());
        EXPECT_EQ(window.Scale(), scale);
        EXPECT_EQ(window.LayoutSize(), (toolkit::Size{864, 540}));
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(std::string(kSamplePages[page]) + " at " + std::to_string(scale));
            ShowSamplePage(window, page);
            const PixelImage& frame = window.Frame();
            EXPECT_EQ(frame.width, static_cast<int>(864 * scale));
            EXPECT_EQ(frame.height, static_cast<int>(540 * scale));
            EXPECT_EQ(CompareWithReference(
                          frame, Reference(kelvane_test::ScaledName(kSamplePages[page], scale))),
                      "");
        }
    }
}

// At 125 % the emblem's picture (made for 1.25, 663x318) lands on 662 device pixels and is
// resampled; the pages match their references there too, the first frame and the next ones
// alike.
TEST(ScaledRender, EveryPageAtOneAndAQuarterMatchesReferences) {
    kelvane_test::HeadlessUi ui;
    ui.Backend().SetScale(1.25);
    toolkit::SHostWnd window("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(window.Create());
    for (int round = 0; round < 2; ++round) {
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(std::string(kSamplePages[page]) + " round " + std::to_string(round));
            ShowSamplePage(window, page);
            const PixelImage& frame = window.Frame();
            EXPECT_EQ(frame.width, 1080);
            EXPECT_EQ(frame.height, 675);
            EXPECT_EQ(CompareWithReference(
                          frame, Reference(kelvane_test::ScaledName(kSamplePages[page], 1.25))),
                      "");
        }
    }
}

// The 2x frame is the 1x frame made denser, not another layout: every control keeps its
// logical rectangle (texts sized by their content follow their text as shaped at the finer
// size), and averaged back down to 1x the frame is the 1x frame but for the antialiasing of
// edges and text.
TEST(ScaledRender, TwoTimesFrameAveragedDownIsTheOneTimesFrame) {
    kelvane_test::HeadlessUi one;
    toolkit::SHostWnd small("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(small.Create());
    kelvane_test::HeadlessUi two;
    two.Backend().SetScale(2);
    toolkit::SHostWnd large("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(large.Create());
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(kSamplePages[page]);
        ShowSamplePage(small, page);
        ShowSamplePage(large, page);
        std::vector<std::pair<std::string, toolkit::Rect>> rectsOne, rectsTwo;
        CollectRects(*small.GetRoot(), "", rectsOne);
        CollectRects(*large.GetRoot(), "", rectsTwo);
        ASSERT_EQ(rectsOne.size(), rectsTwo.size());
        std::vector<toolkit::Rect> sizedByTexts;
        for (size_t i = 0; i < rectsOne.size(); ++i) {
            const auto& [name, a] = rectsOne[i];
            const toolkit::Rect& b = rectsTwo[i].second;
            EXPECT_EQ(name, rectsTwo[i].first);
            const bool sizedByText = name.find("text_size_") != std::string::npos;
            // Pango's hinted advances at 20 and 10 px differ by under half a pixel a glyph.
            // GDI+ fits each advance to whole device pixels and pads the small size more: at
            // 1x "1.2GB" comes out 6 px wider than at 2x, and the texts after it move with it.
#ifdef _WIN32
            const int textSlack = 16;
#else
            const int textSlack = 2;
#endif
            const int slack = sizedByText ? textSlack : 0;
            if (sizedByText) sizedByTexts.push_back(a.Union(b));
            EXPECT_LE(std::abs(a.left - b.left), slack) << name;
            EXPECT_LE(std::abs(a.right - b.right), slack) << name;
            EXPECT_EQ(a.top, b.top) << name;
            EXPECT_EQ(a.bottom, b.bottom) << name;
        }
        PixelImage reference = small.Frame();
        PixelImage averaged = kelvane_test::Downsample(large.Frame(), 2);
        // Where the texts sized by their content stand, the two frames are not compared.
        for (const toolkit::Rect& r : sizedByTexts)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    reference.pixels[static_cast<size_t>(y) * 864 + x] =
                        averaged.pixels[static_cast<size_t>(y) * 864 + x] = 0;
        ASSERT_EQ(averaged.width, 864);
        ASSERT_EQ(averaged.height, 540);
        const int total = 864 * 540;
        // The whole page moved by one pixel differs in 2,700-3,900 pixels by more than 48 and
        // in 7,400-10,800 by more than 16; text hinted at two sizes, in under 2,000 and 3,300.
        EXPECT_LE(kelvane_test::CountDifferentPixels(averaged, reference, 48), total / 200);
        EXPECT_LE(kelvane_test::CountDifferentPixels(averaged, reference, 16), total / 100);
    }
}

// A nine-slice skin stretched to any size at any scale is whole: where its pieces meet there
// is no seam of lighter or transparent pixels, across and down the middle of the control.
TEST(ScaledRender, NineSliceSkinsHaveNoSeamAtAnyScale) {
    kelvane_test::HeadlessUi ui;
    auto loader = [&](std::string_view ref) -> std::optional<PixelImage> {
        auto bytes = ui.App().FindResource(ref);
        if (!bytes || !ui.App().ImageDecoder()) return std::nullopt;
        return ui.App().ImageDecoder()->Decode(*bytes);
    };
    struct Case {
        const char* image;
        const char* margin;
        int states;
        toolkit::Rect dest;  // where the layouts put it
    };
    const Case cases[] = {
        {"img:progress_bkgnd", "5,2", 1, {362, 484, 676, 490}},
        {"img:progress_frgnd", "5,2", 1, {362, 484, 503, 490}},
        {"img:edit_bkg", "5,5", 4, {362, 454, 676, 490}},
        {"img:btn_bkg1", "10,11", 4, {692, 454, 816, 490}},
        {"img:message_box_bkg", "20,20", 1, {0, 0, 408, 248}},
    };
    for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.image) + " at " + std::to_string(scale));
            toolkit::CSkin skin(toolkit::CSkin::Kind::ImageFrame, "test");
            ASSERT_TRUE(skin.SetAttribute("src", c.image));
            ASSERT_TRUE(skin.SetAttribute("margin", c.margin));
            ASSERT_TRUE(skin.SetAttribute("states", std::to_string(c.states)));
            auto renderer = toolkit::CreateFrameRenderer({864, 540}, loader, scale);
            renderer->BeginArea({0, 0, 864, 540});
            renderer->DrawSkin(skin, toolkit::ControlState::Normal, c.dest);
            renderer->EndArea();
            const PixelImage& f = renderer->Frame();
            const toolkit::Rect d = toolkit::ToDevice(c.dest, scale);
            // Drawn all the way to the edges of its rectangle and nowhere outside it.
            EXPECT_GT(PixelImage::Alpha(f.At(d.left + 3, (d.top + d.bottom) / 2)), 0);
            EXPECT_GT(PixelImage::Alpha(f.At(d.right - 4, (d.top + d.bottom) / 2)), 0);
            if (d.left > 0) {
                EXPECT_EQ(PixelImage::Alpha(f.At(d.left - 1, d.top + 1)), 0);
            }
            EXPECT_EQ(PixelImage::Alpha(f.At(d.right, d.bottom - 2)), 0);
            // A seam is a pixel clearly more transparent than the pixels two to either side.
            auto seams = [&](int x0, int y0, int dx, int dy, int n) {
                int found = 0;
                for (int i = 2; i < n - 2; ++i) {
                    const int x = x0 + i * dx, y = y0 + i * dy;
                    const int here = PixelImage::Alpha(f.At(x, y));
                    const int before = PixelImage::Alpha(f.At(x - 2 * dx, y - 2 * dy));
                    const int after = PixelImage::Alpha(f.At(x + 2 * dx, y + 2 * dy));
                    if (here + 8 < std::min(before, after)) ++found;
                }
                return found;
            };
            EXPECT_EQ(seams(d.left, (d.top + d.bottom) / 2, 1, 0, d.Width()), 0) << "across";
            EXPECT_EQ(seams((d.left + d.right) / 2, d.top, 0, 1, d.Height()), 0) << "down";
        }
    }
}

}  // namespace

namespace {

// The columns where two frames differ inside `box`: the ink of what one has and the other not.
std::pair<int, int> InkColumns(const PixelImage& with, const PixelImage& without,
                               const toolkit::Rect& box) {
    int left = box.right, right = box.left - 1;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (with.At(x, y) != without.At(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

// The texts of the layouts take the room they take on every system: 停止安装 in the button's
// 14 px bold inks about four ems (56 px with cairo on Linux; 67 px when GDI+ emboldens
// WenQuanYi itself under Wine and widens every advance), and the label 安装路径： keeps clear of
// the field's frame (16 px on Linux; 1 px with GDI+'s own bold under Wine).
TEST_F(MainWindowRender, LayoutTextsInkAboutTheirEms) {
    ShowPage(1);
    toolkit::CControl* stop = window.FindChildByName("btn_stop");
    const PixelImage withText = window.Frame();
    stop->SetText(u"");
    const auto [stopLeft, stopRight] = InkColumns(withText, window.Frame(), stop->GetRect());
    EXPECT_LE(stopRight - stopLeft + 1, 4 * 14 + 2);
    EXPECT_GE(stopRight - stopLeft + 1, 4 * 14 - 6);

    ShowPage(0);
    toolkit::CControl* edit = window.FindChildByName("edid_install_dir");
    toolkit::CControl* label = nullptr;
    ASSERT_TRUE(edit && edit->Parent());
    for (const auto& c : edit->Parent()->Children())
        if (c->GetText() == u"安装路径：") label = c.get();
    ASSERT_TRUE(label);
    const PixelImage labelled = window.Frame();
    label->SetText(u"");
    const auto [labelLeft, labelRight] = InkColumns(labelled, window.Frame(), label->GetRect());
    EXPECT_GE(labelLeft - label->GetRect().left, 8) << "the label reaches the field's frame";
    EXPECT_LE(labelRight, label->GetRect().right);
}

// An ideograph steps one em in every font of the layouts, bold as well (GDI+'s own bold of
// WenQuanYi under Wine: 1.25 em), and bold Latin is not spaced out: at most 15% wider than
// regular (cairo on Linux: as wide; GDI+'s own bold under Wine: 37-43% wider).
TEST(TextWidths, IdeographsStepOneEmAndBoldKeepsLatinTight) {
    kelvane_test::PinFonts();
    const std::unique_ptr<toolkit::IFrameRenderer> renderer =
        toolkit::CreateFrameRenderer({8, 8}, nullptr);
    const std::u16string ideographs = u"停止安装路径";
    const std::u16string latin = u"C:\\Program Files (x86)\\Steam 1.2GB / 2.6GB";
    for (int size : {10, 12, 14, 16}) {
        SCOPED_TRACE(size);
        const toolkit::FontStyle bold{"", size, true, false};
        const toolkit::FontStyle regular{"", size, false, false};
        const std::vector<int> steps = renderer->CaretOffsets(ideographs, bold);
        for (size_t i = 1; i < steps.size(); ++i) {
            EXPECT_GE(steps[i] - steps[i - 1], size - 1) << "ideograph " << i;
            EXPECT_LE(steps[i] - steps[i - 1], size + 1) << "ideograph " << i;
        }
        const int boldWidth = renderer->MeasureText(latin, bold, {}).width;
        const int regularWidth = renderer->MeasureText(latin, regular, {}).width;
        EXPECT_GE(boldWidth, regularWidth);
        EXPECT_LE(boldWidth * 100, regularWidth * 115) << boldWidth << " against " << regularWidth;
    }
}

// The bar's track and its full fill are nine-slice pictures stretched over 314 columns; the
// pieces meet without a column left out (one was transparent at the end of the left margin).
TEST_F(MainWindowRender, ProgressBarHasNoHoleBetweenItsPieces) {
    ShowPage(1);
    auto* bar = window.FindChildByNameAs<toolkit::CProgressBar>("progress_download_install");
    ASSERT_TRUE(bar);
    // Without the page's background the bar is drawn over nothing, and its own alpha shows.
    auto* tab = window.FindChildByNameAs<toolkit::CTabControl>("tab_install_page");
    ASSERT_GT(tab->Children().size(), 1u);
    ASSERT_FALSE(tab->Children()[1]->Children().empty());
    tab->Children()[1]->Children()[0]->SetVisible(false);
    const toolkit::Rect r = bar->GetRect();
    for (int value : {0, 100}) {
        SCOPED_TRACE(value);
        bar->SetValue(value);
        const PixelImage& frame = window.Frame();
        // Only the pictures' rounded corners are less than nearly opaque.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left + 3; x < r.right - 3; ++x)
                ASSERT_GE(PixelImage::Alpha(frame.At(x, y)), 0xC0)
                    << "column " << x << " row " << y;
    }
}

TEST(ImageDecoders, KnownNamesReadPngOthersYieldNone) {
    kelvane_test::HeadlessUi ui;
    std::string png(*ui.App().FindResource("IMG:btn_min"));
    for (const char* name :
         {"imgdecoder-wic", "imgdecoder-stb", "imgdecoder-png", "imgdecoder-gdip"}) {
        auto decoder = toolkit::CreateImageDecoder(name);
        ASSERT_TRUE(decoder) << name;
        auto image = decoder->Decode(png);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->width, 96);
        EXPECT_EQ(image->height, 24);
        EXPECT_FALSE(decoder->Decode("not a picture"));
    }
    for (const char* name : {"imgdecoder-bmp", "", "IMGDECODER-PNG"})
        EXPECT_FALSE(toolkit::CreateImageDecoder(name)) << name;
}

TEST(ImageDecoders, WithoutADecoderPicturesAreNotDrawnButTextIs) {
    kelvane_test::HeadlessUi ui;
    ui.App().SetImageDecoder(nullptr);
    toolkit::SHostWnd window("LAYOUT:XML_MAINWND");
    ASSERT_TRUE(window.Create());
    const PixelImage& frame = window.Frame();
    // The page background would cover this point.
    EXPECT_EQ(PixelImage::Alpha(frame.At(100, 300)), 0);
    // The install button's caption still shows (white strokes in its rectangle).
    int ink = 0;
    for (int y = 454; y < 490; ++y)
        for (int x = 692; x < 816; ++x) ink += PixelImage::Alpha(frame.At(x, y)) > 128;
    EXPECT_GT(ink, 20);
}

}  // namespace

namespace {

// Where the caret goes before each character must be where that much of the text ends, for
// any script and for texts far longer than the field; the halves of a surrogate pair share
// one place.
TEST(CaretOffsets, EachOffsetIsTheWidthOfTheTextBeforeIt) {
    kelvane_test::PinFonts();
    const std::unique_ptr<toolkit::IFrameRenderer> made =
        toolkit::CreateFrameRenderer({8, 8}, nullptr);
    toolkit::IFrameRenderer& renderer = *made;
    // The folder field's own font is bold, which a face without a bold design synthesises.
    const toolkit::FontStyle fonts[] = {{"", 14, false, false}, {"", 12, true, false}};
    std::u16string longPath;
    while (longPath.size() < 4096) longPath += u"/Program Files (x86)/游戏库/Steam Library";
    struct Case {
        const char* label;
        std::u16string text;
        size_t step;  // every how many indexes are checked
    };
    const Case cases[] = {
        {"path", u"/home/user/Program Files (x86)/Steam", 1},
        {"Chinese", u"安装路径：/游戏/第二个文件夹", 1},
        {"surrogate pairs", u"a\U0001F600b\U00020000c", 1},
        {"lone surrogate", u"a\xD800z", 1},
        {"4096 characters", longPath, 97},
    };
    for (const toolkit::FontStyle& font : fonts)
        for (const Case& c : cases) {
            const std::vector<int> offsets = renderer.CaretOffsets(c.text, font);
            ASSERT_EQ(offsets.size(), c.text.size() + 1) << c.label;
            EXPECT_EQ(offsets.front(), 0) << c.label;
            EXPECT_EQ(offsets.back(), renderer.MeasureText(c.text, font, {}).width) << c.label;
            for (size_t i = 1; i < c.text.size(); i += c.step) {
                const bool lowHalf = c.text[i] >= 0xDC00 && c.text[i] <= 0xDFFF &&
                                     c.text[i - 1] >= 0xD800 && c.text[i - 1] <= 0xDBFF;
                const int expected =
                    lowHalf ? offsets[i - 1]
                            : renderer.MeasureText(c.text.substr(0, i), font, {}).width;
                ASSERT_EQ(offsets[i], expected)
                    << c.label << " at " << i << (font.bold ? " bold" : "");
            }
        }
}

}  // namespace

// Right-to-left runs are the cairo renderer's: the folder field on Windows holds paths.
#ifndef _WIN32
namespace {

// In a right-to-left run the caret before a character is at its right-hand edge, so the
// places run leftwards through the run while the text around it runs rightwards.
TEST(CaretOffsets, RightToLeftRunsRunLeftwards) {
    kelvane_test::PinFonts();
    toolkit::CCairoRenderer renderer({8, 8}, nullptr);
    const std::u16string text = u"ab \u05D0\u05D1\u05D2 cd";
    const std::vector<int> o = renderer.CaretOffsets(text, toolkit::FontStyle{});
    ASSERT_EQ(o.size(), text.size() + 1);
    EXPECT_LT(o[0], o[1]);
    EXPECT_GT(o[3], o[4]);
    EXPECT_GT(o[4], o[5]);
    EXPECT_LT(o[7], o[8]);
    for (int x : o) EXPECT_LE(x, o.back());
}

}  // namespace
#endif
