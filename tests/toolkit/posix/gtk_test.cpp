// The real GTK window on a private Xvfb: size, a click that reaches the controller by the
// button's name, a screenshot against the headless snapshot, and the modal box's own loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/res/embedded_resources.h"
#include "app/res/named_control_ids.h"
#include "app/res/ui_resources.h"
#include "platform/text.h"
#include "tests/toolkit/posix/xvfb.h"
#include "tests/toolkit/ui_fixture.h"
#include "toolkit/backend/gtk/gtk_backend.h"
#include "toolkit/backend/gtk/gtk_window.h"
#include "toolkit/host/host_dialog.h"

namespace {

using kelvane_test::RunCommand;

std::map<std::string, int> ShellValues(const std::string& text) {
    std::map<std::string, int> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    return values;
}

class GtkHostTest : public ::testing::Test {
  protected:
    virtual bool WithCompositor() const { return false; }
    virtual toolkit::Size Screen() const { return {1280, 800}; }
    // GDK_SCALE for the test's GTK, 0 to leave it unset.
    virtual int GdkScale() const { return 0; }

    kelvane_test::XvfbServer x;
    std::unique_ptr<toolkit::CUiApplication> app;

    void SetUp() override {
        // GTK stays bound to the first display it opens, and each test brings its own server.
        static bool used = false;
        // The folder chooser saves its settings; keep them in memory, off the machine's.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        if (used) GTEST_SKIP() << "one GTK test per process (ctest runs each test alone)";
        used = true;
        ASSERT_TRUE(x.Start(Screen().width, Screen().height)) << "Xvfb could not start";
        if (WithCompositor()) {
            ASSERT_TRUE(x.StartCompositor()) << "xcompmgr could not start";
        }
        kelvane_test::PinFonts();
        if (GdkScale() > 0)
            setenv("GDK_SCALE", std::to_string(GdkScale()).c_str(), 1);
        else
            unsetenv("GDK_SCALE");
        auto backend = toolkit::CGtkBackend::Create();
        ASSERT_TRUE(backend) << "GTK cannot open " << x.Display();
        app = std::make_unique<toolkit::CUiApplication>(std::move(backend));
        app->RegisterNamedIds(kelvane::kNamedControlIds);
        ASSERT_TRUE(app->AddResourceProvider(
            std::make_shared<toolkit::CResourceProvider>(kelvane::EmbeddedResources()),
            kelvane::kUiDefinition));
    }
};

bool OnScreen(toolkit::SHostWnd& w) {
    auto* native = dynamic_cast<toolkit::CGtkWindow*>(w.Backend());
    return native && native->IsOnScreen();
}

// Drives the test from its own timer, one step per tick, as a controller would.
class ScriptedWindow : public toolkit::SHostWnd {
  public:
    ScriptedWindow() : SHostWnd("LAYOUT:XML_MAINWND") {}
    std::vector<std::function<void()>> steps;
    std::function<void(uintptr_t)> typeInto;
    std::vector<std::string> clicked;
    bool timedOut = false;

  protected:
    bool OnTimer(uintptr_t id) override {
        // Steps act on the window as others see it, so they wait until it is on the screen.
        if (id == 1 && next_ < steps.size() && OnScreen(*this)) steps[next_++]();
        if ((id == 3 || id == 4) && typeInto) typeInto(id);
        if (id == 2) {
            timedOut = true;
            DestroyWindow();
        }
        return true;
    }
    bool OnCommand(uint32_t, const std::string& name) override {
        clicked.push_back(name);
        if (name == "btn_install") DestroyWindow();
        return true;
    }

  private:
    size_t next_ = 0;
};

// The steps that read the main window's place and size on the screen (device pixels), take its
// picture into `shot` and click the install button, at a display scale.
std::vector<std::function<void()>> MeasureShootAndInstall(std::map<std::string, int>& geometry,
                                                          const std::string& shot, bool& shotTaken,
                                                          int scale) {
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
    return {
        [&geometry] {
            geometry =
                ShellValues(RunCommand("xdotool search --sync --onlyvisible --name '^Kelvane$' "
                                       "getwindowgeometry --shell"));
        },
        [&geometry, &shotTaken, shot, scale] {
            std::string crop = std::to_string(864 * scale) + "x" + std::to_string(540 * scale) +
                               "+" + std::to_string(geometry["X"]) + "+" +
                               std::to_string(geometry["Y"]);
            RunCommand("import -window root -crop " + crop + " +repage png24:" + shot, &shotTaken);
        },
        [&geometry, scale] {
            // The install button's centre, (754,472) in window pixels.
            RunCommand("xdotool mousemove --sync " + std::to_string(geometry["X"] + 754 * scale) +
                       " " + std::to_string(geometry["Y"] + 472 * scale) + " click 1");
        },
    };
}

// What a snapshot run saw: the window's place and size on the screen (device pixels) and the
// picture of it that was taken.
struct SnapshotRun {
    std::map<std::string, int> geometry;
    std::string shot;
    bool shotTaken = false;
};

// Fills in a folder, shows the created window centred, measures it, takes its picture into
// snapshot-actual/shotName and clicks its install button, which ends the run.
void RunSnapshot(toolkit::CUiApplication& app, ScriptedWindow& w, int scale,
                 const std::string& shotName, SnapshotRun& run) {
    w.FindChildByName("edid_install_dir")->SetText(u"C:\\Program Files (x86)\\Steam");
    w.SendMessage(toolkit::WM_INITDIALOG);
    w.CenterWindow();
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    run.shot = std::string(KELVANE_BINARY_DIR) + "/snapshot-actual/" + shotName;
    w.steps = MeasureShootAndInstall(run.geometry, run.shot, run.shotTaken, scale);
    ASSERT_TRUE(w.SetTimer(1, 400));
    ASSERT_TRUE(w.SetTimer(2, 20000));
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(w.timedOut);
    EXPECT_EQ(w.clicked, std::vector<std::string>{"btn_install"});
    ASSERT_TRUE(run.shotTaken);
}

TEST_F(GtkHostTest, WindowOpensAtItsSizeTakesClicksAndLooksLikeTheSnapshot) {
    ScriptedWindow w;
    ASSERT_TRUE(w.Create());
    SnapshotRun run;
    ASSERT_NO_FATAL_FAILURE(RunSnapshot(*app, w, 1, "gtk_page0.png", run));
    EXPECT_EQ(run.geometry["WIDTH"], 864);
    EXPECT_EQ(run.geometry["HEIGHT"], 540);

    auto screen = toolkit::PixelImage::LoadPng(run.shot);
    auto reference = toolkit::PixelImage::LoadPng(
        std::string(KELVANE_SOURCE_DIR) + "/tests/toolkit/snapshots/page0_choose_folder.png");
    ASSERT_TRUE(screen && reference);
    ASSERT_EQ(screen->width, 864);
    ASSERT_EQ(screen->height, 540);
    // Where the window is opaque the screen shows exactly what the headless host drew.
    int opaque = 0;
    for (uint32_t p : reference->pixels) opaque += toolkit::PixelImage::Alpha(p) == 255;
    int differ = kelvane_test::CountDifferentPixels(*screen, *reference, 2, &*reference);
    EXPECT_LE(differ, opaque / 1000) << differ << " of " << opaque << " opaque pixels differ";
    // Without a compositor the transparent band above the page is cut away: the root
    // window's black shows through at the top left corner.
    EXPECT_EQ(screen->At(5, 5) & 0xFFFFFF, 0u);
    // Along the emblem's edge and the rounded corners the mask keeps only the pixels that are
    // nearly opaque, each at its own colour, and cuts the rest: no pixel shows its colour
    // darkened by the part of it that should have been transparent.
    int edgeKept = 0, edgeCut = 0, wrong = 0;
    for (int y = 0; y < 540; ++y) {
        for (int x = 0; x < 864; ++x) {
            const uint32_t want = reference->At(x, y);
            const uint8_t alpha = toolkit::PixelImage::Alpha(want);
            if (alpha == 0 || alpha == 255) continue;
            const uint32_t shown = screen->At(x, y) | 0xFF000000u;
            const uint32_t expected = alpha >= toolkit::CGtkWindow::kShapeAlpha
                                          ? toolkit::PixelImage::Unpremultiplied(want)
                                          : 0xFF000000u;
            (alpha >= toolkit::CGtkWindow::kShapeAlpha ? edgeKept : edgeCut)++;
            for (int shift : {0, 8, 16}) {
                if (std::abs(static_cast<int>((shown >> shift) & 0xFF) -
                             static_cast<int>((expected >> shift) & 0xFF)) > 2) {
                    ++wrong;
                    break;
                }
            }
        }
    }
    EXPECT_GT(edgeKept, 50);
    EXPECT_GT(edgeCut, 50);
    EXPECT_LE(wrong, (edgeKept + edgeCut) / 100) << wrong << " of " << edgeKept + edgeCut;
}

class CompositedGtkHostTest : public GtkHostTest {
  protected:
    bool WithCompositor() const override { return true; }
};

TEST_F(CompositedGtkHostTest, WindowHasPerPixelAlphaAndLooksLikeTheSnapshot) {
    ScriptedWindow w;
    ASSERT_TRUE(w.Create());
    w.FindChildByName("edid_install_dir")->SetText(u"C:\\Program Files (x86)\\Steam");
    w.Backend()->Move({40, 60});
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    auto* native = dynamic_cast<toolkit::CGtkWindow*>(w.Backend());
    ASSERT_TRUE(native);
    EXPECT_TRUE(native->UsesAlphaVisual());

    std::string shot =
        std::string(KELVANE_BINARY_DIR) + "/snapshot-actual/gtk_page0_composited.png";
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
    bool shotTaken = false;
    w.steps = {
        [] {},
        [&] { RunCommand("import -window root png24:" + shot, &shotTaken); },
        [&] { w.DestroyWindow(); },
    };
    ASSERT_TRUE(w.SetTimer(1, 400));
    ASSERT_TRUE(w.SetTimer(2, 20000));
    EXPECT_EQ(app->Run(), 0);
    ASSERT_TRUE(shotTaken);
    auto whole = toolkit::PixelImage::LoadPng(shot);
    ASSERT_TRUE(whole);
    // The window's part of the screen.
    auto screen = std::make_optional<toolkit::PixelImage>();
    screen->width = 864;
    screen->height = 540;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 864; ++x) screen->pixels.push_back(whole->At(40 + x, 60 + y));
    auto reference = toolkit::PixelImage::LoadPng(
        std::string(KELVANE_SOURCE_DIR) + "/tests/toolkit/snapshots/page0_choose_folder.png");
    ASSERT_TRUE(screen && reference);
    int opaque = 0;
    for (uint32_t p : reference->pixels) opaque += toolkit::PixelImage::Alpha(p) == 255;
    int differ = kelvane_test::CountDifferentPixels(*screen, *reference, 2, &*reference);
    EXPECT_LE(differ, opaque / 1000) << differ << " of " << opaque << " opaque pixels differ";
    // The transparent band shows what lies behind the window: the same as the screen beside it.
    EXPECT_EQ(screen->At(5, 5), whole->At(5, 5));
    EXPECT_EQ(screen->At(850, 20), whole->At(1000, 20));
}

class ScaledGtkHostTest : public GtkHostTest {
  protected:
    toolkit::Size Screen() const override { return {2560, 1600}; }
    int GdkScale() const override { return 2; }
};

// With GDK_SCALE=2 the window is 1728x1080 device pixels, centred on the screen, shows the
// headless 2x frame pixel for pixel, takes clicks where its buttons are drawn, and its text is
// drawn at the device size: sharper than the 1x frame blown up.
TEST_F(ScaledGtkHostTest, AtGdkScaleTwoTheWindowIsTwiceAsDenseAndItsTextSharp) {
    ScriptedWindow w;
    ASSERT_TRUE(w.Create());
    EXPECT_EQ(w.Scale(), 2.0);
    SnapshotRun run;
    ASSERT_NO_FATAL_FAILURE(RunSnapshot(*app, w, 2, "gtk_page0@2x.png", run));
    EXPECT_EQ(run.geometry["WIDTH"], 1728);
    EXPECT_EQ(run.geometry["HEIGHT"], 1080);
    EXPECT_EQ(run.geometry["X"], (2560 - 1728) / 2);
    EXPECT_EQ(run.geometry["Y"], (1600 - 1080) / 2);

    auto screen = toolkit::PixelImage::LoadPng(run.shot);
    auto reference = toolkit::PixelImage::LoadPng(
        std::string(KELVANE_SOURCE_DIR) + "/tests/toolkit/snapshots/page0_choose_folder@2x.png");
    auto oneTimes = toolkit::PixelImage::LoadPng(
        std::string(KELVANE_SOURCE_DIR) + "/tests/toolkit/snapshots/page0_choose_folder.png");
    ASSERT_TRUE(screen && reference && oneTimes);
    ASSERT_EQ(screen->width, 1728);
    ASSERT_EQ(screen->height, 1080);
    int opaque = 0;
    for (uint32_t p : reference->pixels) opaque += toolkit::PixelImage::Alpha(p) == 255;
    int differ = kelvane_test::CountDifferentPixels(*screen, *reference, 2, &*reference);
    EXPECT_LE(differ, opaque / 1000) << differ << " of " << opaque << " opaque pixels differ";
    // The folder field's label and path, white on the field's dark ground.
    const toolkit::Rect text{370 * 2, 462 * 2, 640 * 2, 484 * 2};
    const double sharp = kelvane_test::SoftEdgeShare(*screen, text);
    const double blownUp = kelvane_test::SoftEdgeShare(kelvane_test::PixelDoubled(*oneTimes), text);
    RecordProperty("soft_edge_share_2x", std::to_string(sharp));
    RecordProperty("soft_edge_share_1x_doubled", std::to_string(blownUp));
    EXPECT_LT(sharp, blownUp * 0.8) << sharp << " against " << blownUp;
}

std::string Xdo(const std::string& args) {
    return RunCommand("xdotool " + args);
}

// The folder chooser's window id once it is on the screen, else empty.
std::string VisibleChooser() {
    const std::string found = Xdo("search --onlyvisible --name '请选择游戏安装路径' | head -1");
    return found.substr(0, found.find('\n'));
}

std::string At(toolkit::Point windowOrigin, int x, int y) {
    return std::to_string(windowOrigin.x + x) + " " + std::to_string(windowOrigin.y + y);
}

TEST_F(GtkHostTest, TypingGoesThroughTheInputMethodIntoTheEdit) {
    ScriptedWindow w;
    ASSERT_TRUE(w.Create());
    w.CenterWindow();
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    toolkit::CControl* edit = w.FindChildByName("edid_install_dir");
    w.steps = {
        [&] { Xdo("mousemove --sync " + At(w.Backend()->Position(), 560, 472) + " click 1"); },
        [&] { Xdo("type --delay 20 'D:/Games'"); },
        [&] { Xdo("key BackSpace BackSpace shift+Home"); },
        [&] { Xdo("type --delay 20 'E:'"); },
        [&] { w.DestroyWindow(); },
    };
    ASSERT_TRUE(w.SetTimer(1, 400));
    ASSERT_TRUE(w.SetTimer(2, 20000));
    EXPECT_EQ(app->Run(), 0);
    EXPECT_FALSE(w.timedOut);
    EXPECT_EQ(edit->GetText(), u"E:");
}

TEST_F(GtkHostTest, DraggingACaptionMovesTheWindow) {
    ScriptedWindow w;
    ASSERT_TRUE(w.Create());
    w.Backend()->Move({100, 100});
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    toolkit::Point before, after;
    w.steps = {
        [&] {
            before = w.Backend()->Position();
            Xdo("mousemove --sync " + At(before, 100, 300) + " mousedown 1");
        },
        [&] { Xdo("mousemove --sync " + At(before, 160, 340)); },
        [&] { Xdo("mousemove --sync " + At(before, 220, 380)); },
        [&] { Xdo("mouseup 1"); },
        [&] {
            after = w.Backend()->Position();
            w.DestroyWindow();
        },
    };
    ASSERT_TRUE(w.SetTimer(1, 300));
    ASSERT_TRUE(w.SetTimer(2, 20000));
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(after.x - before.x, 120);
    EXPECT_EQ(after.y - before.y, 80);
    EXPECT_TRUE(w.clicked.empty());
}

TEST_F(GtkHostTest, FolderBrowserReturnsTheChosenFolder) {
    std::string folder = std::string(KELVANE_BINARY_DIR) + "/gtk-test-folder/游戏";
    std::filesystem::create_directories(folder);
    ScriptedWindow w;
    ASSERT_TRUE(w.Create());
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    std::optional<std::u16string> chosen, cancelled = u"not asked";
    w.steps = {
        [&] {
            // The chooser runs its own loop; a timer of ours types into it meanwhile.
            ASSERT_TRUE(w.SetTimer(3, 1000));
            chosen = w.BrowseForFolder(u"请选择游戏安装路径");
            w.SetTimer(4, 1000);
            cancelled = w.BrowseForFolder(u"请选择游戏安装路径");
            w.DestroyWindow();
        },
    };
    ASSERT_TRUE(w.SetTimer(1, 300));
    ASSERT_TRUE(w.SetTimer(2, 30000));
    w.typeInto = [&](uintptr_t id) {
        // The chooser may not be on the screen yet; the next tick looks again.
        const std::string chooser = VisibleChooser();
        if (chooser.empty()) return;
        w.KillTimer(id);
        Xdo("windowfocus --sync " + chooser);
        if (id == 3)
            Xdo("key ctrl+l && xdotool type --delay 10 '" + folder + "/' && xdotool key Return");
        else
            Xdo("key Escape");
    };
    EXPECT_EQ(app->Run(), 0);
    EXPECT_FALSE(w.timedOut);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(platform::Utf16ToUtf8(*chosen), folder);
    EXPECT_FALSE(cancelled);
}

// The chooser opens with the folder it is given selected, or the nearest one above it that
// exists: accepted as it opens, it gives that folder back.
TEST_F(GtkHostTest, FolderBrowserOpensWithTheCurrentFolderSelected) {
    const std::string folder = std::string(KELVANE_BINARY_DIR) + "/gtk-test-current/当前 文件夹";
    std::filesystem::create_directories(folder);
    ScriptedWindow w;
    ASSERT_TRUE(w.Create());
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    std::optional<std::u16string> chosen;
    w.steps = {
        [&] {
            ASSERT_TRUE(w.SetTimer(3, 1000));
            chosen = w.BrowseForFolder(u"请选择游戏安装路径",
                                       platform::Utf8ToUtf16(folder + "/Steam/not made yet"));
            w.DestroyWindow();
        },
    };
    ASSERT_TRUE(w.SetTimer(1, 300));
    ASSERT_TRUE(w.SetTimer(2, 30000));
    w.typeInto = [&](uintptr_t id) {
        if (VisibleChooser().empty()) return;
        w.KillTimer(id);
        GList* windows = gtk_window_list_toplevels();
        for (GList* at = windows; at; at = at->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(at->data))
                gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_ACCEPT);
        g_list_free(windows);
    };
    EXPECT_EQ(app->Run(), 0);
    EXPECT_FALSE(w.timedOut);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(platform::Utf16ToUtf8(*chosen), folder);
}

// Every label text inside a widget, the widgets GTK builds for itself included.
void CollectLabels(GtkWidget* widget, std::vector<std::string>& labels) {
    if (GTK_IS_LABEL(widget)) labels.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                CollectLabels(child, *static_cast<std::vector<std::string>*>(data));
            },
            &labels);
    }
}

class SmallScreenGtkHostTest : public GtkHostTest {
  protected:
    // Room for the installer's window, not for the chooser's own idea of its size.
    toolkit::Size Screen() const override { return {900, 560}; }
};

TEST_F(SmallScreenGtkHostTest, FolderChooserFitsTheScreenCentredOnItsOwnerInChinese) {
    ScriptedWindow w;
    ASSERT_TRUE(w.Create());
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    std::map<std::string, int> geometry;
    std::vector<std::string> labels;
    toolkit::Point owner;
    w.steps = {
        [&] {
            ASSERT_TRUE(w.SetTimer(3, 500));
            (void)w.BrowseForFolder(u"请选择游戏安装路径");
            w.DestroyWindow();
        },
    };
    ASSERT_TRUE(w.SetTimer(1, 300));
    ASSERT_TRUE(w.SetTimer(2, 30000));
    w.typeInto = [&](uintptr_t id) {
        const std::string chooser = VisibleChooser();
        if (chooser.empty()) return;
        w.KillTimer(id);
        geometry = ShellValues(Xdo("getwindowgeometry --shell " + chooser));
        owner = w.Backend()->Position();
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it != nullptr; it = it->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(it->data)) CollectLabels(GTK_WIDGET(it->data), labels);
        }
        g_list_free(windows);
        Xdo("windowfocus --sync " + chooser + " && xdotool key Escape");
    };
    EXPECT_EQ(app->Run(), 0);
    EXPECT_FALSE(w.timedOut);
    ASSERT_FALSE(geometry.empty()) << "the chooser never showed";
    const int x0 = geometry["X"], y0 = geometry["Y"];
    const int width = geometry["WIDTH"], height = geometry["HEIGHT"];
    EXPECT_GE(x0, 0);
    EXPECT_GE(y0, 0);
    EXPECT_LE(x0 + width, 900);
    EXPECT_LE(y0 + height, 560);
    EXPECT_GE(width, 600) << "still a useful size";
    // Centred on the installer's window (864x540), which is centred on the screen.
    EXPECT_NEAR(x0 + width / 2, owner.x + 864 / 2, 2);
    EXPECT_NEAR(y0 + height / 2, owner.y + 540 / 2, 2);
    // GTK's own labels in the installer's language.
    const auto has = [&](const std::string& text) {
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    };
    EXPECT_TRUE(has("其他位置")) << "sidebar";
    EXPECT_TRUE(has("名称")) << "list heading";
    EXPECT_FALSE(has("Other Locations"));
    EXPECT_FALSE(has("Name"));
}

class Box : public toolkit::SHostDialog {
  public:
    Box() : SHostDialog("LAYOUT:XML_DLG_MESSAGE_BOX") {}

  protected:
    bool OnCommand(uint32_t, const std::string& name) override {
        if (name == "btn_ok") EndDialog(1);
        return true;
    }
};

class BoxOwner : public toolkit::SHostWnd {
  public:
    BoxOwner() : SHostWnd("LAYOUT:XML_MAINWND") {}
    int ticksUnderBox = 0;
    int result = -1;
    bool disabledUnderBox = false;
    bool enabledAfter = false;
    bool activeAgain = false;

  protected:
    bool OnTimer(uintptr_t id) override {
        if (id == 80 && box_) ++ticksUnderBox;
        if (id == 1) {
            KillTimer(1);
            // Click the box's button from its owner's timer, which keeps running under the box.
            EXPECT_TRUE(SetTimer(3, 200));
            Box box;
            box_ = &box;
            result = box.DoModal(Handle());
            box_ = nullptr;
            enabledAfter = IsWindowEnabled();
            // The owner, active before the box, becomes active again once the focus arrives.
            EXPECT_TRUE(SetTimer(5, 100));
        }
        if (id == 5 && IsWindowActive()) {
            activeAgain = true;
            DestroyWindow();
        }
        if (id == 3) {
            if (!box_ || !OnScreen(*box_)) return true;
            KillTimer(3);
            auto p = Backend()->Position();
            disabledUnderBox = !IsWindowEnabled();
            // The box is centred on the owner: (228,146) in it, first button centre (130,162).
            RunCommand("xdotool mousemove --sync " + std::to_string(p.x + 228 + 130) + " " +
                       std::to_string(p.y + 146 + 162) + " click 1");
        }
        if (id == 2) DestroyWindow();
        return true;
    }

  private:
    Box* box_ = nullptr;
};

TEST_F(GtkHostTest, ModalBoxRunsItsOwnLoopAndEndsByItsButton) {
    BoxOwner owner;
    ASSERT_TRUE(owner.Create());
    owner.CenterWindow();
    owner.ShowWindow(toolkit::SW_SHOWNORMAL);
    ASSERT_TRUE(owner.SetTimer(80, 200));
    ASSERT_TRUE(owner.SetTimer(1, 300));
    ASSERT_TRUE(owner.SetTimer(2, 20000));
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(owner.result, 1);
    EXPECT_TRUE(owner.disabledUnderBox);
    EXPECT_TRUE(owner.enabledAfter);
    EXPECT_TRUE(owner.activeAgain);
    // The owner's timers went on while the box was open.
    EXPECT_GE(owner.ticksUnderBox, 1);
}

}  // namespace
