// Rendering on the headless host: each page and state as pixels, compared with reference
// images, and the skins' state cells.
#include <gtest/gtest.h>

#include "tests/toolkit/ui_fixture.h"
#include "toolkit/control.h"
#include "toolkit/image_decoder.h"
#include "toolkit/progress_bar.h"
#include "toolkit/tab_control.h"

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

}  // namespace

namespace {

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
