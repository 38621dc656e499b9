// The Win32 host under Wine on a display of its own: the real window's size, title, style and
// icons, frames handed to the layered window, pointer and keyboard messages reaching the
// controls, timers and posted messages in the thread's own loop, the modal box's disabling of
// its owner and the activation given back afterwards, and the clipboard.
#include <gtest/gtest.h>

#include <thread>

#include "tests/windows-ui/win32_host_fixture.h"

namespace {

using kelvane_test::Box;
using kelvane_test::MainWindow;

class Win32HostTest : public kelvane_test::Win32HostFixture {
  protected:
    void SetUp() override {
        StartApp();
        w = std::make_unique<MainWindow>();
        ASSERT_TRUE(w->Create());
        w->ShowWindow(SW_SHOWNORMAL);
        Pump(200);
    }
};

TEST_F(Win32HostTest, WindowHasTheLayoutsSizeTitleStyleAndIcons) {
    HWND hwnd = w->Hwnd();
    ASSERT_TRUE(hwnd);
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    EXPECT_EQ(r.right - r.left, 864);
    EXPECT_EQ(r.bottom - r.top, 540);
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"Kelvane");
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    LONG exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION) << "no frame of the system's";
    EXPECT_TRUE(exStyle & WS_EX_LAYERED) << "per-pixel alpha";
    EXPECT_TRUE(exStyle & WS_EX_APPWINDOW) << "a taskbar button";
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
    EXPECT_TRUE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
    // Centred on the work area: the window was made without a position.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR(r.left, work.left + (work.right - work.left - 864) / 2, 1);
    EXPECT_NEAR(r.top, work.top + (work.bottom - work.top - 540) / 2, 1);
}

TEST_F(Win32HostTest, FramesReachTheLayeredWindowOncePerPassOfTheLoop) {
    const int before = w->Native().FramesShown();
    EXPECT_GE(before, 1) << "a layered window shows nothing before its first frame";
    // Several changes in one pass become one frame.
    for (int i = 0; i < 5; ++i)
        w->FindChildByName("edid_install_dir")->SetText(u"D:\\游戏" + std::u16string(i, u'x'));
    Pump(100);
    EXPECT_EQ(w->Native().FramesShown(), before + 1);
    // The band above the artwork is transparent, the page below it opaque.
    const toolkit::PixelImage& frame = w->Frame();
    EXPECT_EQ(toolkit::PixelImage::Alpha(frame.At(5, 5)), 0);
    EXPECT_EQ(toolkit::PixelImage::Alpha(frame.At(40, 300)), 255);
}

TEST_F(Win32HostTest, PointerMessagesClickTheButtonUnderThem) {
    PostClick(w->Hwnd(), 754, 472);  // btn_install
    PostClick(w->Hwnd(), 812, 80);   // btn_close
    Pump(200);
    EXPECT_EQ(w->clicks, (std::vector<std::string>{"btn_install", "btn_close"}));
}

TEST_F(Win32HostTest, KeyboardAndCharactersReachTheFocusedEdit) {
    auto* edit = w->FindChildByName("edid_install_dir");
    edit->SetText(u"");
    PostClick(w->Hwnd(), 560, 472);  // into the folder field
    Pump(100);
    for (wchar_t c : std::wstring(L"C:\\游")) PostMessageW(w->Hwnd(), WM_CHAR, c, 1);
    // A character outside the basic plane arrives as two WM_CHAR units.
    PostMessageW(w->Hwnd(), WM_CHAR, 0xD83D, 1);
    PostMessageW(w->Hwnd(), WM_CHAR, 0xDE00, 1);
    // Backspace comes as the key, its control character is dropped.
    PostMessageW(w->Hwnd(), WM_KEYDOWN, VK_BACK, 1);
    PostMessageW(w->Hwnd(), WM_CHAR, 0x08, 1);
    PostMessageW(w->Hwnd(), WM_CHAR, L'x', 1);
    Pump(200);
    EXPECT_EQ(edit->GetText(), u"C:\\游x");
}

TEST_F(Win32HostTest, SystemCommandsAndCloseMessagesTakeTheirOwnRoads) {
    // The taskbar's close is a system command; another program's WM_CLOSE is a message.
    SendMessageW(w->Hwnd(), WM_SYSCOMMAND, SC_CLOSE | 0x2, 0);
    ASSERT_EQ(w->sysCommands, std::vector<uint32_t>{SC_CLOSE});
    EXPECT_FALSE(toolkit::IsWindow(w->Handle())) << "the default of SC_CLOSE closes";
}

TEST_F(Win32HostTest, CloseMessageFromOutsideClosesWithoutASystemCommand) {
    SendMessageW(w->Hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(w->sysCommands.empty());
    EXPECT_FALSE(toolkit::IsWindow(w->Handle()));
}

TEST_F(Win32HostTest, TimersAndPostsFromOtherThreadsRunInTheThreadsLoop) {
    const toolkit::WindowHandle handle = w->Handle();
    std::thread poster([handle] {
        for (int i = 0; i < 20; ++i) toolkit::PostMessage(handle, WM_USER + 5);
    });
    poster.join();
    w->onTimer = [&] {
        if (w->timerTicks == 3) w->DestroyWindow();
    };
    ASSERT_TRUE(w->SetTimer(9, 30));
    // The main window is the application's: destroying it ends Run.
    const DWORD start = GetTickCount();
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(w->timerTicks, 3);
    EXPECT_EQ(w->userMessages, 20);
    EXPECT_LT(GetTickCount() - start, 5000u);
}

TEST_F(Win32HostTest, ModalBoxDisablesItsOwnerAndGivesTheActivationBack) {
    HWND owner = w->Hwnd();
    SetForegroundWindow(owner);
    Pump(100);
    ASSERT_EQ(GetActiveWindow(), owner);
    Box box;
    bool ownerDisabledMeanwhile = false;
    HWND boxOwner = nullptr;
    w->onTimer = [&] {
        ownerDisabledMeanwhile = !IsWindowEnabled(owner);
        HWND boxHwnd = static_cast<toolkit::CWin32Window*>(box.Backend())->Native();
        boxOwner = GetWindow(boxHwnd, GW_OWNER);
        w->KillTimer(9);
        box.EndDialog(2);
    };
    ASSERT_TRUE(w->SetTimer(9, 100));
    EXPECT_EQ(box.DoModal(w->Handle()), 2);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_EQ(boxOwner, owner);
    EXPECT_TRUE(IsWindowEnabled(owner));
    Pump(100);
    EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(Win32HostTest, ClipboardCarriesChineseBothWays) {
    app->Backend().WriteClipboard(u"D:\\游戏\\Steam");
    EXPECT_EQ(app->Backend().ReadClipboard(), u"D:\\游戏\\Steam");
    // What another program put there is read as well.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const wchar_t text[] = L"E:\\新文件夹";
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
    memcpy(GlobalLock(block), text, sizeof(text));
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    EXPECT_EQ(app->Backend().ReadClipboard(), u"E:\\新文件夹");
}

}  // namespace
