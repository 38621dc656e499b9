// The Win32 host of a per-monitor aware process under Wine on a 200 % display (the prefix's
// LogPixels 192, set by on-xvfb.sh): the window twice its layout size in device pixels,
// centred on the work area, clicked where its buttons are drawn, its text drawn at the device
// size; a move to a monitor of another scale (WM_DPICHANGED) and a box over its owner.
#include <gtest/gtest.h>

#include "tests/toolkit/ui_fixture.h"
#include "tests/windows-ui/win32_host_fixture.h"

namespace {

constexpr UINT kDpiChanged = 0x02E0;

// What the program's manifest declares, for a test program that has no manifest.
void BecomePerMonitorAware() {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto setContext = reinterpret_cast<SetContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then the older per-monitor context.
    if (setContext &&
        (setContext(reinterpret_cast<HANDLE>(-4)) || setContext(reinterpret_cast<HANDLE>(-3))))
        return;
    SetProcessDPIAware();
}

HWND NativeOf(const toolkit::SHostWnd& window) {
    return static_cast<toolkit::CWin32Window*>(window.Backend())->Native();
}

using kelvane_test::Box;
using kelvane_test::MainWindow;

class Win32DpiTest : public kelvane_test::Win32HostFixture {
  protected:
    void SetUp() override {
        BecomePerMonitorAware();
        kelvane_test::PinFonts();
        StartApp();
        w = std::make_unique<MainWindow>();
        ASSERT_TRUE(w->Create());
        w->FindChildByName("edid_install_dir")->SetText(u"C:\\Program Files (x86)\\Steam");
        w->ShowWindow(SW_SHOWNORMAL);
        Pump(300);
    }
    static RECT WindowRect(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    // What the screen shows in a rectangle, as premultiplied pixels made opaque.
    static toolkit::PixelImage Screen(const RECT& r) {
        toolkit::PixelImage image;
        image.width = r.right - r.left;
        image.height = r.bottom - r.top;
        image.pixels.resize(static_cast<size_t>(image.width) * image.height);
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = image.width;
        info.bmiHeader.biHeight = -image.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, image.width, image.height, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        const auto* from = static_cast<const uint32_t*>(bits);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = from[i] | 0xFF000000u;
        SelectObject(memory, old);
        DeleteObject(dib);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return image;
    }
};

std::string WinReference(const std::string& name) {
    return kelvane_test::SnapshotReference("toolkit", name);
}

TEST_F(Win32DpiTest, AtTwiceTheDpiTheWindowIsTwiceAsLargeCentredAndSharp) {
    HWND hwnd = NativeOf(*w);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(w->Scale(), 2.0);
    EXPECT_EQ(w->LayoutSize(), (toolkit::Size{864, 540}));
    const RECT r = WindowRect(hwnd);
    EXPECT_EQ(r.right - r.left, 1728);
    EXPECT_EQ(r.bottom - r.top, 1080);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR(r.left, work.left + (work.right - work.left - 1728) / 2, 1);
    EXPECT_NEAR(r.top, work.top + (work.bottom - work.top - 1080) / 2, 1);

    // The frame handed to the system is the 2x picture, with text shaped at 28 px.
    const toolkit::PixelImage& frame = w->Frame();
    ASSERT_EQ(frame.width, 1728);
    ASSERT_EQ(frame.height, 1080);
    auto reference = toolkit::PixelImage::LoadPng(WinReference("page0_choose_folder@2x"));
    auto oneTimes = toolkit::PixelImage::LoadPng(WinReference("page0_choose_folder"));
    ASSERT_TRUE(reference && oneTimes);
    EXPECT_EQ(kelvane_test::CountDifferentPixels(frame, *reference, 0), 0);
    // And the screen shows it pixel for pixel where the window is opaque.
    const toolkit::PixelImage shown = Screen(r);
    int opaque = 0;
    for (uint32_t p : reference->pixels) opaque += toolkit::PixelImage::Alpha(p) == 255;
    const int differ = kelvane_test::CountDifferentPixels(shown, *reference, 2, &*reference);
    EXPECT_LE(differ, opaque / 1000) << differ << " of " << opaque << " opaque pixels differ";
    const toolkit::Rect text{370 * 2, 462 * 2, 640 * 2, 484 * 2};
    const double sharp = kelvane_test::SoftEdgeShare(shown, text);
    const double blownUp = kelvane_test::SoftEdgeShare(kelvane_test::PixelDoubled(*oneTimes), text);
    RecordProperty("soft_edge_share_2x", std::to_string(sharp));
    RecordProperty("soft_edge_share_1x_doubled", std::to_string(blownUp));
    EXPECT_LT(sharp, blownUp * 0.8) << sharp << " against " << blownUp;

    // Pointer messages come in device pixels: the install button's centre, (754,472).
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(754 * 2, 472 * 2));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(754 * 2, 472 * 2));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(754 * 2, 472 * 2));
    Pump(200);
    EXPECT_EQ(w->clicks, std::vector<std::string>{"btn_install"});
}

// Moved to a 150 % monitor, the window takes the place the system suggests, the layout's size
// at that scale (not the suggested size, which scales the old one), and draws the page as a
// window made there would.
TEST_F(Win32DpiTest, MovedToAMonitorOfAnotherScaleItRedrawsThere) {
    HWND hwnd = NativeOf(*w);
    RECT suggested{100, 120, 100 + 1296, 120 + 810};
    SendMessageW(hwnd, kDpiChanged, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    Pump(200);
    EXPECT_EQ(w->Scale(), 1.5);
    const RECT r = WindowRect(hwnd);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right - r.left, 1296);
    EXPECT_EQ(r.bottom - r.top, 810);
    // The folder field aside: where a path that overflows it scrolls to depends on what the
    // field went through (set at 2x, where the path fits, it has not scrolled).
    auto reference = toolkit::PixelImage::LoadPng(WinReference("page0_choose_folder@1.5x"));
    ASSERT_TRUE(reference);
    toolkit::PixelImage frame = w->Frame();
    ASSERT_EQ(frame.width, 1296);
    ASSERT_EQ(frame.height, 810);
    const toolkit::Rect field = w->FindChildByName("edid_install_dir")->GetRect();
    for (int y = field.top * 3 / 2; y < field.bottom * 3 / 2; ++y)
        for (int x = field.left * 3 / 2; x < field.right * 3 / 2; ++x)
            frame.pixels[static_cast<size_t>(y) * 1296 + x] =
                reference->pixels[static_cast<size_t>(y) * 1296 + x];
    EXPECT_EQ(kelvane_test::CountDifferentPixels(frame, *reference, 0), 0);
    // A suggestion of another size changes nothing of it.
    RECT odd{10, 20, 10 + 2592, 20 + 1620};
    SendMessageW(hwnd, kDpiChanged, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&odd));
    const RECT same = WindowRect(hwnd);
    EXPECT_EQ(same.right - same.left, 1296);
    EXPECT_EQ(same.left, 10);
    // Back on the 200 % monitor, clicks land on the buttons drawn there.
    RECT back{0, 0, 1728, 1080};
    SendMessageW(hwnd, kDpiChanged, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&back));
    Pump(200);
    EXPECT_EQ(WindowRect(hwnd).right - WindowRect(hwnd).left, 1728);
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(754 * 2, 472 * 2));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(754 * 2, 472 * 2));
    Pump(200);
    EXPECT_EQ(w->clicks, std::vector<std::string>{"btn_install"});
}

// A box opens on its owner's monitor at its owner's scale, centred on it.
TEST_F(Win32DpiTest, AMessageBoxTakesItsOwnersScale) {
    HWND owner = NativeOf(*w);
    RECT suggested{40, 30, 40 + 1296, 30 + 810};
    SendMessageW(owner, kDpiChanged, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    Pump(100);
    Box box;
    double boxScale = 0;
    RECT boxRect{};
    w->onTimer = [&] {
        boxScale = box.Scale();
        boxRect = WindowRect(NativeOf(box));
        w->KillTimer(9);
        box.EndDialog(2);
    };
    ASSERT_TRUE(w->SetTimer(9, 100));
    EXPECT_EQ(box.DoModal(w->Handle()), 2);
    EXPECT_EQ(boxScale, 1.5);
    EXPECT_EQ(boxRect.right - boxRect.left, 612);
    EXPECT_EQ(boxRect.bottom - boxRect.top, 372);
    EXPECT_EQ(boxRect.left, 40 + (1296 - 612) / 2);
    EXPECT_EQ(boxRect.top, 30 + (810 - 372) / 2);
}

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM out) {
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, 16);
    if (IsWindowVisible(hwnd) && std::wstring(name) == L"#32770") {
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The folder chooser opens centred on its owner, so on the owner's monitor.
TEST_F(Win32DpiTest, TheFolderChooserOpensCentredOnItsOwner) {
    HWND owner = NativeOf(*w);
    RECT chooser{};
    int looks = 0;
    w->onTimer = [&] {
        HWND found = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&found));
        if (!found && ++looks < 50) return;
        w->KillTimer(9);
        if (!found) return;
        GetWindowRect(found, &chooser);
        PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
    };
    ASSERT_TRUE(w->SetTimer(9, 100));
    EXPECT_FALSE(app->Backend().BrowseForFolder(w->Backend(), u"请选择游戏安装路径", u""));
    ASSERT_GT(chooser.right, chooser.left) << "no chooser seen";
    const RECT o = WindowRect(owner);
    EXPECT_NEAR((chooser.left + chooser.right) / 2, (o.left + o.right) / 2, 1);
    EXPECT_NEAR((chooser.top + chooser.bottom) / 2, (o.top + o.bottom) / 2, 1);
}

}  // namespace
