// The Win32 host under Wine on a display of its own: the real window's size, title, style and
// icons, frames handed to the layered window, pointer and keyboard messages reaching the
// controls, timers and posted messages in the thread's own loop, the modal box's disabling of
// its owner and the activation given back afterwards, the clipboard, the folder chooser, the
// message box's keys and a screen that shrinks.
#include <gtest/gtest.h>

#include <thread>

#include "tests/windows-ui/win32_host_fixture.h"
#include "ui/message_box.h"
// The tree view's messages, read after the Windows headers above.
#include <commctrl.h>

namespace {

using kelvane_test::Box;
using kelvane_test::MainWindow;

struct WindowSearch {
    HWND owner;  // for top-level windows: the one that owns them
    const wchar_t* className;
    const wchar_t* text;  // null: any
    HWND found;
};

bool Matches(HWND hwnd, const WindowSearch& s) {
    wchar_t name[64] = {};
    wchar_t caption[256] = {};
    GetClassNameW(hwnd, name, 64);
    GetWindowTextW(hwnd, caption, 256);
    return _wcsicmp(name, s.className) == 0 && (!s.text || wcscmp(caption, s.text) == 0);
}

BOOL CALLBACK MatchOwned(HWND hwnd, LPARAM data) {
    auto* s = reinterpret_cast<WindowSearch*>(data);
    if (GetWindow(hwnd, GW_OWNER) != s->owner || !IsWindowVisible(hwnd) || !Matches(hwnd, *s))
        return TRUE;
    s->found = hwnd;
    return FALSE;
}

BOOL CALLBACK MatchChild(HWND hwnd, LPARAM data) {
    auto* s = reinterpret_cast<WindowSearch*>(data);
    if (!Matches(hwnd, *s)) return TRUE;
    s->found = hwnd;
    return FALSE;
}

// The first shown window of the given class that `owner` owns, waited for up to 10 s (from
// another thread than the one whose modal loop shows it).
HWND WaitForOwnedWindow(HWND owner, const wchar_t* className) {
    for (int i = 0; i < 200; ++i) {
        WindowSearch search{owner, className, nullptr, nullptr};
        EnumWindows(MatchOwned, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    }
    return nullptr;
}

// The first descendant of `parent` of the given class (and text, when given).
HWND FindDescendant(HWND parent, const wchar_t* className, const wchar_t* text = nullptr) {
    WindowSearch search{nullptr, className, text, nullptr};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TreeItemText(HWND tree, HTREEITEM item) {
    wchar_t text[MAX_PATH] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    if (!item || !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return {};
    return text;
}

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

namespace {

// The chooser as a Windows user meets it: its tree starts at the computer's drives, it has the
// path box and the resizable frame, shows the title, and opens with the folder the field came
// from selected (here the nearest one that exists: the game's folder is not made yet). OK
// gives that folder back.
TEST_F(Win32HostTest, FolderChooserStartsAtTheDrivesWithTheCurrentFolderSelected) {
    // On a drive, not in the user's folders, which Wine's shell reaches by another road than
    // through the drives (the prefix is the test's own copy).
    const std::wstring base = L"C:\\\u6E38\u620F \u6587\u4EF6\u5939";  // C:\游戏 文件夹
    CreateDirectoryW(base.c_str(), nullptr);
    const std::wstring initial = base + L"\\Steam";
    ASSERT_EQ(GetFileAttributesW(initial.c_str()), INVALID_FILE_ATTRIBUTES);

    PIDLIST_ABSOLUTE drives = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives)));
    SHFILEINFOW drivesInfo{};
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(drives), 0, &drivesInfo, sizeof(drivesInfo),
                   SHGFI_PIDL | SHGFI_DISPLAYNAME);
    CoTaskMemFree(drives);

    struct Seen {
        bool opened = false;
        bool pathBox = false;
        bool resizable = false;
        bool title = false;
        std::wstring root;
        std::wstring selected;
        bool okOnFolder = false;
        bool okOnDrives = true;
    } seen;
    std::thread inspector([&] {
        HWND dialog = WaitForOwnedWindow(w->Hwnd(), L"#32770");
        if (!dialog) return;
        seen.opened = true;
        Sleep(300);  // the tree fills in and the selection is made once it is shown
        const HWND pathBox = FindDescendant(dialog, L"Edit");
        seen.pathBox = pathBox && IsWindowVisible(pathBox);
        seen.resizable = (GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME) != 0;
        seen.title =
            FindDescendant(dialog, L"Static",
                           L"\u8BF7\u9009\u62E9\u6E38\u620F\u5B89\u88C5\u8DEF\u5F84") != nullptr;
        HWND ok = GetDlgItem(dialog, IDOK);
        if (HWND tree = FindDescendant(dialog, WC_TREEVIEWW)) {
            const auto root =
                reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
            const auto caret =
                reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
            seen.root = TreeItemText(tree, root);
            seen.selected = TreeItemText(tree, caret);
            seen.okOnFolder = IsWindowEnabled(ok);
            // The drives themselves have no file-system path: OK cannot take them.
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
            seen.okOnDrives = IsWindowEnabled(ok);
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(caret));
        }
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    const std::optional<std::u16string> chosen =
        w->BrowseForFolder(u"请选择游戏安装路径", std::u16string(initial.begin(), initial.end()));
    inspector.join();
    ASSERT_TRUE(seen.opened) << "no chooser owned by the window";
    EXPECT_TRUE(seen.pathBox) << "a path box (BIF_EDITBOX)";
    EXPECT_TRUE(seen.resizable) << "the new dialog style";
    EXPECT_TRUE(seen.title);
    EXPECT_EQ(seen.root, drivesInfo.szDisplayName) << "the tree starts at the drives";
    EXPECT_TRUE(seen.okOnFolder);
    EXPECT_FALSE(seen.okOnDrives) << "only file-system folders (BIF_RETURNONLYFSDIRS)";
    EXPECT_EQ(seen.selected, L"\u6E38\u620F \u6587\u4EF6\u5939");
    EXPECT_EQ(chosen, std::u16string(base.begin(), base.end()));
    RemoveDirectoryW(base.c_str());
}

// Enter presses the box's first button and Escape leaves it as its close button does, as the
// keys reach the box's own window.
TEST_F(Win32HostTest, EnterInTheMessageBoxPressesItsFirstButtonAndEscapeItsSecond) {
    struct Case {
        WPARAM key;
        int expected;
    };
    for (const Case c : {Case{VK_RETURN, 1}, Case{VK_ESCAPE, 2}}) {
        SCOPED_TRACE(c.key);
        HWND box = nullptr;
        w->onTimer = [&] {
            box = WaitForOwnedWindow(w->Hwnd(), toolkit::CWin32Backend::WindowClassName());
            w->KillTimer(9);
            if (box) PostMessageW(box, WM_KEYDOWN, c.key, 1);
        };
        ASSERT_TRUE(w->SetTimer(9, 100));
        EXPECT_EQ(ShowMessageBox(w->Handle(), u"确定停止安装吗？", MessageBoxButtons(0)),
                  c.expected);
        EXPECT_TRUE(box) << "no box owned by the window";
    }
}

}  // namespace

namespace {

// Run in a Wine desktop of its own (the only display whose size a program can change under
// Xvfb): when the screen shrinks to 800x600, the window moves onto it with its close and
// install buttons in reach.
class Win32WorkArea : public Win32HostTest {
  protected:
    static bool SetScreen(int width, int height) {
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr) ==
               DISP_CHANGE_SUCCESSFUL;
    }
    void TearDown() override {
        SetScreen(1280, 800);
        Win32HostTest::TearDown();
    }
};

TEST_F(Win32WorkArea, WindowMovesOntoAScreenThatShrank) {
    HWND hwnd = w->Hwnd();
    ASSERT_TRUE(SetScreen(800, 600)) << "the test runs in a Wine desktop of its own";
    Pump(300);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    ASSERT_EQ(work.right - work.left, 800);
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 864) << "the window keeps its size";
    auto inside = [&](const char* name, LONG left, LONG top, LONG right, LONG bottom) {
        EXPECT_GE(r.left + left, work.left) << name;
        EXPECT_GE(r.top + top, work.top) << name;
        EXPECT_LE(r.left + right, work.right) << name;
        EXPECT_LE(r.top + bottom, work.bottom) << name;
    };
    inside("btn_close", 800, 68, 824, 92);
    inside("btn_install", 692, 454, 816, 490);
    inside("the folder field", 362, 454, 676, 490);
    EXPECT_EQ(r.right, work.right) << "wider than the screen: its right side is kept";
    // Back on a larger screen it moves as little as it takes: onto its left edge, at the
    // same height.
    ASSERT_TRUE(SetScreen(1280, 800));
    Pump(300);
    RECT after{};
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.left, 0);
    EXPECT_EQ(after.top, r.top);
    // Clicks still reach the buttons where they are now.
    PostClick(hwnd, 754, 472);
    Pump(200);
    EXPECT_EQ(w->clicks, std::vector<std::string>{"btn_install"});
}

}  // namespace
