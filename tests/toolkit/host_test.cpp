// The host window on the headless backend: pointer, keyboard and input-method routing, the
// state images of buttons, timers, posted messages from other threads, the window messages
// and the partial redraw of the cached frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/toolkit/ui_fixture.h"
#include "toolkit/host/host_dialog.h"
#include "toolkit/model/control.h"
#include "toolkit/model/edit_control.h"
#include "toolkit/model/tab_control.h"
#include "toolkit/render/frame_renderer.h"

namespace {

using kelvane_test::CentreOf;
using kelvane_test::HeadlessOf;
using toolkit::CursorKind;
using toolkit::Key;
using toolkit::KeyEvent;
using toolkit::Point;
using toolkit::Rect;

class TestWindow : public toolkit::SHostWnd {
  public:
    explicit TestWindow(std::string layout = "LAYOUT:XML_MAINWND") : SHostWnd(std::move(layout)) {}
    std::vector<std::pair<uint32_t, std::string>> commands;
    std::vector<uint32_t> sysCommands;
    std::vector<uintptr_t> timers;
    std::vector<std::string> edits;
    std::atomic<int> userMessages{0};
    bool handleSysCommands = false;

  protected:
    bool OnCommand(uint32_t id, const std::string& name) override {
        commands.emplace_back(id, name);
        return true;
    }
    bool OnSysCommand(uint32_t command) override {
        sysCommands.push_back(command);
        return handleSysCommands;
    }
    bool OnTimer(uintptr_t id) override {
        timers.push_back(id);
        return false;
    }
    bool OnUserMessage(uint32_t message, toolkit::WParam, toolkit::LParam,
                       toolkit::LResult&) override {
        if (message == toolkit::WM_USER + 7) ++userMessages;
        return true;
    }
    void OnEditChanged(const std::string& name) override { edits.push_back(name); }
};

class HostTest : public ::testing::Test {
  protected:
    kelvane_test::HeadlessUi ui;
    TestWindow w;
    void SetUp() override {
        ASSERT_TRUE(w.Create());
        w.ShowWindow(toolkit::SW_SHOWNORMAL);
    }
    toolkit::CHeadlessWindow& win() { return HeadlessOf(w); }
    Point At(const char* name) { return CentreOf(*w.FindChildByName(name)); }
    void ShowPage(int page) {
        w.FindChildByNameAs<toolkit::CTabControl>("tab_install_page")->SetCurSel(page);
    }
};

TEST_F(HostTest, ClickReachesTheControllerByName) {
    win().Click(At("btn_install"));
    win().Click(At("btn_min"));
    ASSERT_EQ(w.commands.size(), 2u);
    EXPECT_EQ(w.commands[0], (std::pair<uint32_t, std::string>{65539, "btn_install"}));
    EXPECT_EQ(w.commands[1], (std::pair<uint32_t, std::string>{65537, "btn_min"}));

    // A command sent by id alone, or with an lParam that is none of the window's controls,
    // still finds the control by its id.
    w.commands.clear();
    w.SendMessage(toolkit::WM_COMMAND, toolkit::MakeCommandWParam(65540));
    w.SendMessage(toolkit::WM_COMMAND, toolkit::MakeCommandWParam(65540), 0x1234);
    w.SendMessage(toolkit::WM_COMMAND, toolkit::MakeCommandWParam(7), 0x1234);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {65540, "btn_select_dir"}, {65540, "btn_select_dir"}, {7, ""}};
    EXPECT_EQ(w.commands, expected);
}

TEST_F(HostTest, ClicksThatDoNotCount) {
    // Released elsewhere than pressed.
    win().Press(At("btn_install"));
    win().MoveMouse({100, 300});
    win().Release({100, 300});
    // Buttons of a page that is not shown.
    win().Click(At("btn_start_game"));
    // A disabled button.
    ShowPage(1);
    w.FindChildByName("btn_stop")->SetEnabled(false);
    win().Click(At("btn_stop"));
    // Plain pictures and the background.
    win().Click({432, 120});
    EXPECT_TRUE(w.commands.empty());

    // The hidden retry button shares the stop button's place; shown, it takes the click.
    w.FindChildByName("btn_stop")->SetVisible(false);
    w.FindChildByName("btn_retry")->SetVisible(true);
    win().Click(At("btn_retry"));
    ASSERT_EQ(w.commands.size(), 1u);
    EXPECT_EQ(w.commands[0].second, "btn_retry");
}

// After a page change, a press made before the window showed the new page was aimed at the
// old one: it clicks nothing there, whether it is released before or after the frame shows.
// Presses after the frame click as always; without the call, nothing is held back.
TEST_F(HostTest, PressesFromBeforeThePageShowedClickNothingOnIt) {
    struct Step {
        const char* what;
        bool guard;         // the page changes with IgnorePressesBeforeNextFrame
        bool frameBefore;   // the frame shows before the press
        bool frameBetween;  // the frame shows between press and release
        bool clicks;
    };
    const Step steps[] = {
        {"double click on the old page's button", true, false, false, false},
        {"press before, release after the frame", true, false, true, false},
        {"click on the shown page", true, true, false, true},
        {"no guard asked", false, false, false, true},
    };
    for (const Step& step : steps) {
        TestWindow window;
        ASSERT_TRUE(window.Create());
        window.ShowWindow(toolkit::SW_SHOWNORMAL);
        toolkit::CHeadlessWindow& native = HeadlessOf(window);
        native.Snapshot();
        native.Click(CentreOf(*window.FindChildByName("btn_install")));
        window.FindChildByNameAs<toolkit::CTabControl>("tab_install_page")->SetCurSel(1);
        if (step.guard) window.IgnorePressesBeforeNextFrame();
        const Point stop = CentreOf(*window.FindChildByName("btn_stop"));
        if (step.frameBefore) native.Snapshot();
        native.Press(stop);
        if (step.frameBetween) native.Snapshot();
        native.Release(stop);
        std::vector<std::string> names;
        for (const auto& command : window.commands) names.push_back(command.second);
        std::vector<std::string> expected = {"btn_install"};
        if (step.clicks) expected.push_back("btn_stop");
        EXPECT_EQ(names, expected) << step.what;
        // Whatever was held back, the next click after the shown frame counts.
        native.Snapshot();
        native.Click(stop);
        EXPECT_EQ(window.commands.back().second, "btn_stop") << step.what;
    }
}

TEST_F(HostTest, BringToFrontRestoresAShownWindowAndLeavesAHiddenOneHidden) {
    w.ShowWindow(toolkit::SW_MINIMIZE);
    ASSERT_TRUE(win().IsMinimized());
    // Posted from another thread, as a second start of the program would have it done.
    std::thread([h = w.Handle()] { toolkit::PostMessage(h, toolkit::WM_BRINGTOFRONT); }).join();
    ui.Backend().DispatchPosted();
    EXPECT_EQ(win().BroughtToFront(), 1);
    EXPECT_FALSE(win().IsMinimized());
    EXPECT_TRUE(win().IsActive());
    w.ShowWindow(toolkit::SW_HIDE);
    w.BringToFront();
    EXPECT_EQ(win().BroughtToFront(), 1);
    EXPECT_FALSE(win().IsVisible());
}

TEST_F(HostTest, DisabledWindowIgnoresInput) {
    w.EnableWindow(false);
    EXPECT_FALSE(w.IsWindowEnabled());
    EXPECT_FALSE(win().InputEnabled());
    win().Click(At("btn_install"));
    win().RequestClose();
    EXPECT_TRUE(w.commands.empty());
    EXPECT_TRUE(w.sysCommands.empty());
    w.EnableWindow(true);
    win().Click(At("btn_install"));
    EXPECT_EQ(w.commands.size(), 1u);
}

TEST_F(HostTest, HandCursorOverButtonsAndCaptionDrag) {
    win().MoveMouse(At("btn_install"));
    EXPECT_EQ(win().Cursor(), CursorKind::Hand);
    win().MoveMouse({100, 300});
    EXPECT_EQ(win().Cursor(), CursorKind::Arrow);
    win().MoveMouse(At("edid_install_dir"));
    EXPECT_EQ(win().Cursor(), CursorKind::IBeam);
    // Pressing on the background caption moves the window; on a button it does not, nor on
    // the transparent band above the page (no caption there).
    win().Press({100, 300});
    win().Release({100, 300});
    EXPECT_EQ(win().MovesStarted(), 1);
    win().Click(At("btn_install"));
    win().Click({20, 10});
    EXPECT_EQ(win().MovesStarted(), 1);
    // The install path label lies over the folder field's margin and lets the pointer
    // through to it.
    win().Click({380, 460});
    EXPECT_EQ(win().MovesStarted(), 1);
    EXPECT_EQ(w.GetRoot()->Focus(), w.FindChildByName("edid_install_dir"));
}

TEST_F(HostTest, WindowMessages) {
    // The window manager's close request arrives as SC_CLOSE; handled, nothing else happens.
    w.handleSysCommands = true;
    win().RequestClose();
    ASSERT_EQ(w.sysCommands, std::vector<uint32_t>{toolkit::SC_CLOSE});
    EXPECT_TRUE(toolkit::IsWindow(w.Handle()));

    w.handleSysCommands = false;
    w.SendMessage(toolkit::WM_SYSCOMMAND, toolkit::SC_MINIMIZE);
    EXPECT_TRUE(win().IsMinimized());
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    w.ShowWindow(toolkit::SW_HIDE);
    EXPECT_FALSE(w.IsWindowVisible());

    // Unhandled SC_CLOSE becomes WM_CLOSE, which destroys the window.
    toolkit::WindowHandle h = w.Handle();
    win().RequestClose();
    EXPECT_FALSE(toolkit::IsWindow(h));
    EXPECT_EQ(w.Handle(), nullptr);
    EXPECT_FALSE(toolkit::PostMessage(h, toolkit::WM_USER + 7));
}

TEST_F(HostTest, DestroyingTheMainWindowEndsTheLoop) {
    ASSERT_TRUE(w.IsAppMainWindow());
    ASSERT_TRUE(w.SetTimer(5, 100));
    ui.Backend().SetIdleHook(nullptr);
    // Destroyed from inside its own timer, as a controller would.
    struct Closer : TestWindow {
        bool OnTimer(uintptr_t id) override {
            if (id == 5) DestroyWindow();
            return true;
        }
    } closer;
    ASSERT_TRUE(closer.Create());
    ASSERT_TRUE(closer.SetTimer(5, 100));
    EXPECT_EQ(ui.App().Run(), 0);
    EXPECT_FALSE(toolkit::IsWindow(closer.Handle()));
    EXPECT_EQ(ui.Backend().Now(), 100u);
}

TEST_F(HostTest, TimersByIdRepeatRestartAndStop) {
    ASSERT_TRUE(w.SetTimer(80, 200));
    ASSERT_TRUE(w.SetTimer(81, 500));
    ui.Backend().AdvanceTime(1000);
    EXPECT_EQ(std::count(w.timers.begin(), w.timers.end(), 80u), 5);
    EXPECT_EQ(std::count(w.timers.begin(), w.timers.end(), 81u), 2);
    w.timers.clear();
    // Setting an id again restarts it.
    ASSERT_TRUE(w.SetTimer(80, 300));
    ui.Backend().AdvanceTime(600);
    EXPECT_EQ(std::count(w.timers.begin(), w.timers.end(), 80u), 2);
    EXPECT_TRUE(w.KillTimer(80));
    EXPECT_FALSE(w.KillTimer(80));
    w.timers.clear();
    ui.Backend().AdvanceTime(1000);
    EXPECT_EQ(std::count(w.timers.begin(), w.timers.end(), 80u), 0);
    // A destroyed window's timers stop with it.
    w.DestroyWindow();
    EXPECT_EQ(ui.Backend().ActiveTimers(), 0u);
}

TEST_F(HostTest, PostsFromManyThreadsAllArrive) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([h = w.Handle()] {
            for (int i = 0; i < 250; ++i) {
                EXPECT_TRUE(toolkit::IsWindow(h));
                EXPECT_TRUE(toolkit::PostMessage(h, toolkit::WM_USER + 7, i, 0));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(w.userMessages, 0) << "posted messages wait for the loop";
    ui.Backend().DispatchPosted();
    EXPECT_EQ(w.userMessages, 1000);
}

TEST_F(HostTest, APostWakesAWaitingLoop) {
    // Nothing to do but wait: no timers, no idle hook. The worker's post must wake the loop.
    struct Ender : TestWindow {
        bool OnUserMessage(uint32_t message, toolkit::WParam, toolkit::LParam,
                           toolkit::LResult&) override {
            if (message == toolkit::WM_USER + 9) DestroyWindow();
            return true;
        }
    } ender;
    ASSERT_TRUE(ender.Create());
    w.DestroyWindow();
    std::thread worker([h = ender.Handle()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(toolkit::PostMessage(h, toolkit::WM_USER + 9));
    });
    EXPECT_EQ(ui.App().Run(), 0);
    worker.join();
    EXPECT_FALSE(toolkit::IsWindow(ender.Handle()));
}

TEST_F(HostTest, PostsRaceWithDestroy) {
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    toolkit::WindowHandle h = w.Handle();
    std::thread poster([&] {
        while (!stop)
            if (toolkit::PostMessage(h, toolkit::WM_USER + 7)) ++accepted;
    });
    while (accepted < 100) std::this_thread::yield();
    w.DestroyWindow();
    // Once the window is gone no post succeeds, and queued ones are dropped.
    int after = accepted;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    poster.join();
    EXPECT_LE(accepted - after, 1);
    ui.Backend().DispatchPosted();
    EXPECT_EQ(w.userMessages, 0);
}

TEST_F(HostTest, EditTypingSelectionClipboardAndInputMethod) {
    auto* edit = w.FindChildByNameAs<toolkit::CEditControl>("edid_install_dir");
    ASSERT_TRUE(edit);
    edit->SetText(u"C:\\Games");
    win().Click(At("edid_install_dir"));
    EXPECT_EQ(w.GetRoot()->Focus(), edit);
    EXPECT_TRUE(win().TextInputActive());
    // The caret is inside the text area, right of the label's margin.
    EXPECT_GE(win().TextInputCaret().left, edit->GetRect().left + 76);

    win().PressKey({Key::End});
    win().TypeText(u"\\游戏");
    EXPECT_EQ(edit->GetText(), u"C:\\Games\\游戏");
    win().PressKey({Key::Backspace});
    EXPECT_EQ(edit->GetText(), u"C:\\Games\\游");
    // Shift+Home selects to the start; typing replaces the selection.
    win().PressKey({Key::Home, true});
    EXPECT_EQ(edit->SelectedText(), u"C:\\Games\\游");
    win().PressKey({Key::C, false, true});
    win().TypeText(u"D:");
    EXPECT_EQ(edit->GetText(), u"D:");
    win().PressKey({Key::V, false, true});
    EXPECT_EQ(edit->GetText(), u"D:C:\\Games\\游");
    // Composition shows in place and is replaced by the committed text.
    win().Compose(u"you", 3);
    EXPECT_EQ(edit->GetText(), u"D:C:\\Games\\游");
    win().TypeText(u"戏");
    EXPECT_EQ(edit->GetText(), u"D:C:\\Games\\游戏");
    // Ctrl+A, Delete; pasted line breaks become spaces.
    win().PressKey({Key::A, false, true});
    win().PressKey({Key::Delete});
    EXPECT_EQ(edit->GetText(), u"");
    ui.Backend().WriteClipboard(u"a\nb");
    win().PressKey({Key::V, false, true});
    EXPECT_EQ(edit->GetText(), u"a b");
    // A typed "@string/" is text, not a table reference.
    win().TypeText(u"@string/title");
    EXPECT_EQ(edit->GetText(), u"a b@string/title");
    // Left over a surrogate pair moves past both halves.
    edit->SetText(u"x\U0001F600");
    win().PressKey({Key::Left});
    win().PressKey({Key::Backspace});
    EXPECT_EQ(edit->GetText(), u"\U0001F600");
    EXPECT_FALSE(w.edits.empty());
    EXPECT_EQ(w.edits.back(), "edid_install_dir");
    // Clicking elsewhere takes the focus and the input method away.
    win().Click({100, 300});
    EXPECT_EQ(w.GetRoot()->Focus(), nullptr);
    EXPECT_FALSE(win().TextInputActive());
}

// The field keeps its measurements while text and font stay; a change of either is seen.
TEST_F(HostTest, EditCaretFollowsTextAndFontChanges) {
    auto* edit = w.FindChildByNameAs<toolkit::CEditControl>("edid_install_dir");
    ASSERT_TRUE(edit);
    edit->SetAutoSelect(false);
    edit->SetText(u"WWW");
    win().Click(At("edid_install_dir"));
    win().PressKey({Key::End});
    const int small = win().TextInputCaret().left;
    ASSERT_TRUE(edit->SetAttribute("font", "size:24"));
    win().PressKey({Key::End});
    const int large = win().TextInputCaret().left;
    EXPECT_GT(large - edit->GetRect().left, small - edit->GetRect().left + 10);
    edit->SetText(u"W");
    win().PressKey({Key::End});
    EXPECT_LT(win().TextInputCaret().left, large);
}

// Scrolled to show its end, the field starts its view where a character starts, so the first
// character shown is whole.
TEST_F(HostTest, EditScrolledToItsEndShowsItsFirstCharacterWhole) {
    auto* edit = w.FindChildByNameAs<toolkit::CEditControl>("edid_install_dir");
    ASSERT_TRUE(edit);
    // The system's renderer measures as the window's own does.
    const auto measurer = toolkit::CreateFrameRenderer({8, 8}, nullptr);
    for (const std::u16string text :
         {u"/home/user/Program Files (x86)/游戏库/第二个文件夹/Steam Library/Steam",
          u"WiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWiWi/Steam"}) {
        edit->SetText(text);
        win().Click(At("edid_install_dir"));
        win().PressKey({Key::End});
        const std::vector<int> offsets = measurer->CaretOffsets(text, edit->Font());
        const int areaLeft = edit->GetRect().left + edit->Padding().left;
        ASSERT_GT(offsets.back(), edit->GetRect().Width()) << "the text must overflow";
        const int scroll = offsets.back() - (win().TextInputCaret().left - areaLeft);
        EXPECT_NE(std::find(offsets.begin(), offsets.end(), scroll), offsets.end())
            << "view starts at " << scroll << ", inside a character";
        win().Click({100, 300});
    }
}

// A path longer than the field, set while the field is not focused, reads from its start (the
// drive first): its pixels are those of the same field holding only the part that fits. In the
// field, the view follows the caret to the end.
TEST_F(HostTest, UnfocusedEditShowsItsTextFromTheStart) {
    auto* edit = w.FindChildByNameAs<toolkit::CEditControl>("edid_install_dir");
    ASSERT_TRUE(edit);
    const std::u16string path = u"C:\\Program Files (x86)\\游戏库\\Steam Library\\Steam";
    const std::u16string head = u"C:\\Program Files";
    const auto measurer = toolkit::CreateFrameRenderer({8, 8}, nullptr);
    const std::vector<int> offsets = measurer->CaretOffsets(path, edit->Font());
    const Rect area = edit->GetRect().Deflate(edit->Padding());
    ASSERT_GT(offsets.back(), area.Width()) << "the path must overflow the field";
    // The head's glyphs within the text area.
    const Rect glyphs{area.left, area.top, area.left + offsets[head.size()], area.bottom};
    auto headPixels = [&](const std::u16string& text) {
        edit->SetText(text);
        const toolkit::PixelImage& frame = w.Frame();
        std::vector<uint32_t> pixels;
        for (int y = glyphs.top; y < glyphs.bottom; ++y)
            for (int x = glyphs.left; x < glyphs.right; ++x) pixels.push_back(frame.At(x, y));
        return pixels;
    };
    const std::vector<uint32_t> alone = headPixels(head);
    EXPECT_EQ(headPixels(path), alone) << "the field shows the end of the path, not its start";
    // Focused, the view follows the caret to the end, also for text set meanwhile.
    win().Click(At("edid_install_dir"));
    win().PressKey({Key::End});
    edit->SetText(path);
    EXPECT_GT(win().TextInputCaret().left, area.left + area.Width() / 2);
    EXPECT_LE(win().TextInputCaret().left, area.right);
}

// A window that moves to a monitor of another scale redraws at it: the same frame as a window
// made there, the caret measured again at the new text size, clicks still in logical pixels,
// and a new window centred on the screen by its device size.
TEST_F(HostTest, MovingToAnotherScaleRedrawsAsAWindowMadeThere) {
    const std::u16string text = u"WiWiWiWiWiWiWiWiWiWiWiWiWiWi/游戏库/Steam";
    auto type = [&](TestWindow& window) {
        auto* edit = window.FindChildByNameAs<toolkit::CEditControl>("edid_install_dir");
        ASSERT_TRUE(edit);
        edit->SetAutoSelect(false);
        edit->SetText(text);
        HeadlessOf(window).Click(CentreOf(*edit));
        HeadlessOf(window).PressKey({Key::End});
    };
    type(w);
    ASSERT_EQ(w.Frame().width, 864);
    win().SetScale(2);
    win().PressKey({Key::Home});
    win().PressKey({Key::End});
    EXPECT_EQ(w.Scale(), 2.0);
    const toolkit::PixelImage moved = w.Frame();
    const Rect movedCaret = win().TextInputCaret();

    ui.Backend().SetScale(2);
    TestWindow made;
    ASSERT_TRUE(made.Create());
    made.ShowWindow(toolkit::SW_SHOWNORMAL);
    type(made);
    EXPECT_EQ(HeadlessOf(made).Position(), (Point{(1920 - 1728) / 2, 0}));
    const toolkit::PixelImage& fresh = made.Frame();
    ASSERT_EQ(moved.width, 1728);
    ASSERT_EQ(moved.height, 1080);
    EXPECT_EQ(kelvane_test::CountDifferentPixels(moved, fresh, 0), 0);
    EXPECT_EQ(movedCaret, HeadlessOf(made).TextInputCaret());

    win().Click(At("btn_install"));
    ASSERT_EQ(w.commands.size(), 1u);
    EXPECT_EQ(w.commands[0].second, "btn_install");
}

class ChooserWindow : public TestWindow {
  protected:
    bool OnCommand(uint32_t id, const std::string& name) override {
        if (name == "btn_select_dir") chosen = BrowseForFolder(u"请选择游戏安装路径");
        return TestWindow::OnCommand(id, name);
    }

  public:
    std::optional<std::u16string> chosen;
};

// The chooser takes the pointer while it is open; when it closes with the pointer outside
// the window, the folder button does not keep its hover look.
TEST(HostChooser, FolderButtonLosesItsHoverLookWhenTheChooserCloses) {
    kelvane_test::HeadlessUi ui;
    ChooserWindow w;
    ASSERT_TRUE(w.Create());
    w.ShowWindow(toolkit::SW_SHOWNORMAL);
    toolkit::CControl* button = w.FindChildByName("btn_select_dir");
    ui.Backend().SetFolderAnswer(u"/media/games");
    HeadlessOf(w).Click(CentreOf(*button));
    EXPECT_EQ(w.chosen, u"/media/games");
    EXPECT_NE(w.GetRoot()->Hover(), button);
    // Back over it, it lights up again.
    HeadlessOf(w).MoveMouse(CentreOf(*button));
    EXPECT_EQ(w.GetRoot()->Hover(), button);
}

TEST_F(HostTest, ADialogThatCannotBeMadeEndsWithZeroAndFreesItsOwner) {
    toolkit::SHostDialog broken("LAYOUT:NO_SUCH_LAYOUT");
    EXPECT_EQ(broken.DoModal(w.Handle()), 0);
    EXPECT_TRUE(w.IsWindowEnabled());
    win().Click(At("btn_install"));
    EXPECT_EQ(w.commands.size(), 1u);
}

TEST_F(HostTest, FolderBrowserAnswer) {
    ui.Backend().SetFolderAnswer(u"/home/user/游戏");
    EXPECT_EQ(w.BrowseForFolder(u"请选择游戏安装路径"), u"/home/user/游戏");
    EXPECT_EQ(ui.Backend().LastFolderTitle(), u"请选择游戏安装路径");
    EXPECT_FALSE(w.BrowseForFolder(u"请选择游戏安装路径"));
}

TEST_F(HostTest, ChangesRedrawOnlyTheirAreaAndMatchAFullRedraw) {
    ShowPage(1);
    (void)win().Snapshot();
    auto* text = w.FindChildByName("text_download_progress");
    text->SetText(u"正在下载7%");
    EXPECT_EQ(win().PendingInvalid(), text->GetRect());
    w.FindChildByName("btn_stop")->SetText(u"@string/btn_text_stopping");
    w.FindChildByName("btn_stop")->SetEnabled(false);
    const toolkit::PixelImage incremental = win().Snapshot();

    TestWindow fresh;
    ASSERT_TRUE(fresh.Create());
    fresh.FindChildByNameAs<toolkit::CTabControl>("tab_install_page")->SetCurSel(1);
    fresh.FindChildByName("text_download_progress")->SetText(u"正在下载7%");
    fresh.FindChildByName("btn_stop")->SetText(u"@string/btn_text_stopping");
    fresh.FindChildByName("btn_stop")->SetEnabled(false);
    EXPECT_EQ(kelvane_test::CountDifferentPixels(incremental, fresh.Frame(), 0), 0);
}

// A one-button layout on a transparent root: the frame is exactly the skin's cell.
TEST(ButtonStates, EachStateDrawsItsCellOfTheStrip) {
    kelvane_test::HeadlessUi ui;
    static const char layout[] =
        R"(<window size="40,30"><root><imagebutton name="b" pos="0,0,@24,@24" skin="skin_btn_close"/>)"
        R"(<imagebutton name="other" pos="30,0,@10,@10" skin="skin_btn_min"/></root></window>)";
    const toolkit::EmbeddedResource table[] = {{"LAYOUT", "ONE_BUTTON", 0,
                                                reinterpret_cast<const unsigned char*>(layout),
                                                sizeof layout - 1}};
    ui.App().AddResourceProvider(std::make_shared<toolkit::CResourceProvider>(table), "");
    TestWindow w("LAYOUT:ONE_BUTTON");
    ASSERT_TRUE(w.Create());
    auto strip =
        toolkit::PixelImage::DecodePng(std::string(*ui.App().FindResource("IMG:btn_close")));
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->width, 96);
    auto& win = HeadlessOf(w);
    auto* button = w.FindChildByName("b");

    auto cellDiff = [&](int cell) {
        const toolkit::PixelImage& frame = win.Snapshot();
        int diff = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (frame.At(x, y) != strip->At(cell * 24 + x, y)) ++diff;
        return diff;
    };
    struct Step {
        const char* state;
        std::function<void()> enter;
        int cell;
    };
    const std::vector<Step> steps = {
        {"normal", [] {}, 0},
        {"hover",
         [&] {
             win.MoveMouse({12, 12});
         },
         1},
        {"pressed",
         [&] {
             win.Press({12, 12});
         },
         2},
        {"pressed, pointer outside",
         [&] {
             win.MoveMouse({35, 25});
         },
         0},
        {"released",
         [&] {
             win.Release({35, 25});
             win.LeaveWindow();
         },
         0},
        {"disabled", [&] { button->SetEnabled(false); }, 3},
        {"disabled under the pointer",
         [&] {
             win.MoveMouse({12, 12});
         },
         3},
    };
    for (const auto& s : steps) {
        s.enter();
        EXPECT_EQ(cellDiff(s.cell), 0) << s.state;
        for (int other = 0; other < 4; ++other)
            if (other != s.cell) {
                EXPECT_GT(cellDiff(other), 0) << s.state << " vs cell " << other;
            }
    }
}

}  // namespace
