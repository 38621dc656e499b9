// kelvane-ui-snapshot [--scale S] <output-folder>
//
// Draws every page of the main window and the message box on the headless host and writes
// them as PNG files (page0_choose_folder.png, page1_progress.png, page2_done.png,
// message_box.png), so the look can be reviewed on a machine without a display. With a scale
// (1.25, 1.5, 2 ...) they are drawn as on a display of that scale, in device pixels.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/res/embedded_resources.h"
#include "app/res/named_control_ids.h"
#include "app/res/ui_resources.h"
#include "toolkit/backend/headless/headless_backend.h"
#include "toolkit/host/ui_application.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/model/tab_control.h"
#include "ui/message_box.h"

namespace {

bool Save(const toolkit::PixelImage& image, const std::filesystem::path& path) {
    if (!image.SavePng(path.string())) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    std::printf("%s\n", path.string().c_str());
    return true;
}

// Captures the box's first frame from inside its modal loop, then closes it.
class SnapshotBox : public CMessageBox {
  public:
    using CMessageBox::CMessageBox;
    toolkit::PixelImage frame;

  protected:
    toolkit::LResult OnInitDialog() override {
        CMessageBox::OnInitDialog();
        frame = Frame();
        EndDialog(kSecondButton);
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    double scale = 1.0;
    int arg = 1;
    if (argc == 4 && std::string(argv[1]) == "--scale") {
        char* end = nullptr;
        scale = std::strtod(argv[2], &end);
        if (end == argv[2] || *end || !(scale >= 0.5 && scale <= 8)) {
            std::fprintf(stderr, "--scale takes a number from 0.5 to 8\n");
            return 2;
        }
        arg = 3;
    }
    if (argc != arg + 1) {
        std::fprintf(stderr, "usage: %s [--scale S] <output-folder>\n", argv[0]);
        return 2;
    }
    std::filesystem::path out = argv[arg];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);

    auto backend = std::make_unique<toolkit::CHeadlessBackend>();
    backend->SetScale(scale);
    toolkit::CUiApplication app(std::move(backend));
    app.RegisterNamedIds(kelvane::kNamedControlIds);
    if (!app.AddResourceProvider(
            std::make_shared<toolkit::CResourceProvider>(kelvane::EmbeddedResources()),
            kelvane::kUiDefinition)) {
        std::fprintf(stderr, "the UI definition cannot be read\n");
        return 1;
    }
    toolkit::SHostWnd window("LAYOUT:XML_MAINWND");
    if (!window.Create()) {
        std::fprintf(stderr, "the main window layout cannot be loaded\n");
        return 1;
    }
    auto* tab = window.FindChildByNameAs<toolkit::CTabControl>("tab_install_page");
    bool ok = true;
    window.FindChildByName("edid_install_dir")->SetText(u"C:\\Program Files (x86)\\Steam");
    ok &= Save(window.Frame(), out / "page0_choose_folder.png");

    tab->SetCurSel(1);
    window.FindChildByName("text_download_progress")->SetText(u"正在下载45%");
    window.FindChildByNameAs<toolkit::CProgressBar>("progress_download_install")->SetValue(45);
    window.FindChildByName("text_size_downloaded")->SetText(u"1.2GB");
    window.FindChildByName("text_size_total")->SetText(u"2.6GB");
    ok &= Save(window.Frame(), out / "page1_progress.png");

    tab->SetCurSel(2);
    ok &= Save(window.Frame(), out / "page2_done.png");

    // The exit question, as the window asks it.
    MessageBoxButtons exitButtons(0);
    exitButtons.okText = u"退出";
    SnapshotBox box(u"当前安装未完成，确认退出吗？", exitButtons);
    box.DoModal(window.Handle());
    ok &= Save(box.frame, out / "message_box.png");
    return ok ? 0 : 1;
}
