// Rendering on the headless host: each page and state as pixels, compared with reference
// images, and the skins' state cells.
#include <gtest/gtest.h>

#include "tests/toolkit/ui_fixture.h"
#include "toolkit/control.h"
#include "toolkit/progress_bar.h"
#include "toolkit/tab_control.h"

namespace {

using kelvane_test::CompareWithReference;
using toolkit::PixelImage;

std::string Reference(const std::string& name) {
    return std::string(KELVANE_SOURCE_DIR) + "/tests/toolkit/snapshots/" + name + ".png";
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
