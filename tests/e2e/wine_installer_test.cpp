// The Windows build of the installer under Wine on a display of its own, clicked through as a
// new user would: against the Linux content server and collector, with the demo's programs
// signed under the demo's code-signing CA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/e2e/installed_files.h"
#include "tests/e2e/installer_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// On 64-bit Windows (a 64-bit prefix) the folder field starts at "ProgramFiles(x86)"\Steam and
// the user just presses install. A 32-bit Windows has no "ProgramFiles(x86)" (nor does a 32-bit
// Wine prefix, which drops one given from outside), so there the field starts empty and the user
// types the folder.
void ChooseFolder(InstallerSession& s, const SessionOptions& options) {
    if (options.wineArch != "win32") return;
    ASSERT_TRUE(s.TypeFolder(WinePath(s.InstallDir())));
    std::this_thread::sleep_for(300ms);
}

SessionOptions Wine(std::vector<std::string> faults = {}, std::string arch = "win64") {
    SessionOptions options;
    options.serverFaults = std::move(faults);
    options.wineInstaller = KELVANE_WINE_INSTALLER;
    options.wineLauncher = KELVANE_WINE_LAUNCHER;
    options.wineArch = std::move(arch);
    return options;
}

// A Windows path as the test writes it: the prefix's drive C: where the folder lies in it.
std::string WindowsPath(const InstallerSession& s, const std::string& path) {
    const std::string driveC = s.WinePrefix() + "/drive_c/";
    if (path.compare(0, driveC.size(), driveC) != 0) return WinePath(path);
    std::string windows = "C:\\" + path.substr(driveC.size());
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

// What a shell link file holds, as far as the test needs it.
struct ShellLink {
    std::string localPath;  // the target from the link's location block, when it has one
    std::u16string workingDir;
    std::u16string arguments;
    bool valid = false;
};

template <class T>
T At(const std::string& bytes, size_t pos) {
    T value{};
    if (pos + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + pos, sizeof(T));
    return value;
}

ShellLink ParseLink(const std::string& bytes) {
    ShellLink link;
    if (bytes.size() < 76 || At<uint32_t>(bytes, 0) != 0x4C) return link;
    const uint32_t flags = At<uint32_t>(bytes, 20);
    size_t pos = 76;
    if (flags & 0x1) pos += 2 + At<uint16_t>(bytes, pos);  // item id list
    if (flags & 0x2) {                                     // location
        const uint32_t size = At<uint32_t>(bytes, pos);
        if (At<uint32_t>(bytes, pos + 8) & 0x1) {
            const size_t at = pos + At<uint32_t>(bytes, pos + 16);
            if (at < bytes.size()) link.localPath = std::string(bytes.c_str() + at);
        }
        pos += size;
    }
    const bool unicode = flags & 0x80;
    auto text = [&](uint32_t bit) {
        std::u16string value;
        if (!(flags & bit)) return value;
        const uint16_t count = At<uint16_t>(bytes, pos);
        pos += 2;
        for (uint16_t i = 0; i < count; ++i) {
            value.push_back(unicode ? At<char16_t>(bytes, pos) : static_cast<uint8_t>(bytes[pos]));
            pos += unicode ? 2 : 1;
        }
        // Wine counts the terminating NUL as well; Windows does not.
        if (!value.empty() && value.back() == u'\0') value.pop_back();
        return value;
    };
    text(0x4);  // description
    text(0x8);  // relative path
    link.workingDir = text(0x10);
    link.arguments = text(0x20);
    link.valid = pos <= bytes.size();
    return link;
}

std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

void InstallLeaveTheShortcutReportAndStartTheLauncher(const SessionOptions& options) {
    InstallerSession s(TestName(), options);
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch()) << "no window titled Kelvane";
    EXPECT_TRUE(s.WindowShown());
    const Capture first = s.Grab();
    EXPECT_EQ(first.width, 864);
    EXPECT_EQ(first.height, 540);
    s.Screenshot("page0-choose-folder");
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_launch", 20s));
    ChooseFolder(s, options);
    s.Screenshot("page0-folder-chosen");

    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(s.WaitForEvent("download_end", 120s));
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_install_success", 20s));
    std::this_thread::sleep_for(500ms);
    s.Screenshot("page2-done");

    // Every published file landed under the folder field's path, byte for byte.
    const fs::path source = s.SourceDir();
    const fs::path install = s.InstallDir();
    ASSERT_NO_FATAL_FAILURE(ExpectPublishedFilesInstalled(source, install));

    // The accelerator's shortcut is a shell link on the all-users desktop.
    const fs::path lnk = fs::path(s.DesktopDir()) / "Tarnic加速器.lnk";
    ASSERT_TRUE(fs::exists(lnk)) << lnk;
    const std::string lnkBytes = Read(lnk);
    const ShellLink link = ParseLink(lnkBytes);
    ASSERT_TRUE(link.valid);
    EXPECT_EQ(link.arguments, u"-e=7");
    const std::string target = WindowsPath(s, (install / "tarnic" / "tarnic.exe").string());
    EXPECT_EQ(link.workingDir, Utf16(WindowsPath(s, (install / "tarnic").string())));
    if (!link.localPath.empty()) {
        EXPECT_TRUE(std::equal(link.localPath.begin(), link.localPath.end(), target.begin(),
                               target.end(),
                               [](char a, char b) {
                                   return std::tolower(static_cast<unsigned char>(a)) ==
                                          std::tolower(static_cast<unsigned char>(b));
                               }))
            << link.localPath;
    }

    // 开始游戏 starts the signed launcher in its own folder, and the program ends.
    ASSERT_TRUE(s.Click(kStartGameButton));
    const std::optional<int> status = s.WaitForExit(30s);
    ASSERT_TRUE(status.has_value()) << "the installer did not end after starting the game";
    EXPECT_EQ(*status, 0);
    const fs::path marker = install / "Steam" / "launched.txt";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); }, 20s)) << "the launcher did not run";
    const std::string launched = Read(marker);
    EXPECT_EQ(launched.substr(0, launched.find('\n')),
              WindowsPath(s, (install / "Steam").string()));

    // The events crossed from Wine's Winsock to the collector on the Linux side.
    ASSERT_TRUE(WaitFor([&] { return s.EventNames().size() >= 6; }, 10s));
    const std::vector<std::string> names = s.EventNames();
    for (const char* name :
         {"steam_downloader_launch", "steam_downloader_install_begin",
          "steam_downloader_install_success", "steam_downloader_launch_btn_click", "download_begin",
          "download_end"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

TEST(WineInstaller, InstallsLeavesTheShortcutReportsAndStartsTheLauncher) {
    InstallLeaveTheShortcutReportAndStartTheLauncher(Wine());
}

// The same on a 32-bit Windows, without WoW64 and without "ProgramFiles(x86)".
TEST(WineInstaller, InA32BitPrefixInstallsIntoATypedFolder) {
    InstallLeaveTheShortcutReportAndStartTheLauncher(Wine({}, "win32"));
}

// One installer per session under Windows too: a second kelvane.exe brings the first one's
// window over the program that covered it and ends, with no window of its own.
TEST(WineInstaller, SecondStartBringsTheRunningWindowToTheFrontAndEnds) {
    InstallerSession s(TestName(), Wine());
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_launch", 20s));
    const Capture page0 = s.Grab();
    ASSERT_TRUE(s.Display().CoverWith(s.Place()));
    // The window's own pixels, inside its translucent rim (which shows what is behind it).
    const auto differs = [&] { return s.Grab().MeanDifference(page0, 40, 60, 824, 500); };
    ASSERT_TRUE(WaitFor([&] { return differs() > 20; }, 5s))
        << "the cover does not hide the window";

    const std::optional<int> second = s.StartAgain(60s);
    ASSERT_TRUE(second.has_value()) << "the second start did not end";
    EXPECT_EQ(*second, 0);
    EXPECT_TRUE(WaitFor([&] { return differs() < 3; }, 10s)) << "the window stayed under the cover";
    s.Screenshot("second-start-front");
    EXPECT_EQ(s.Display().WindowsTitled("Kelvane").size(), 1u);
    EXPECT_TRUE(s.InstallerRunning());
    std::this_thread::sleep_for(1s);
    const std::vector<std::string> names = s.EventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "steam_downloader_launch"), 1);
}

// The second click of a double click on 下载安装 does not open the stop question that takes
// the button's place; a click on the shown page does.
TEST(WineInstaller, DoubleClickOnInstallDoesNotAskToStop) {
    const SessionOptions options = Wine({"/*/1.0.4/*;rate=60000"});
    InstallerSession s(TestName(), options);
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    ChooseFolder(s, options);
    ASSERT_TRUE(s.DoubleClick(kInstallButton));
    ASSERT_TRUE(WaitFor([&] { return CountFiles(s.InstallDir()) > 0; }, 60s));
    std::this_thread::sleep_for(1s);
    s.Screenshot("double-click-page1");
    EXPECT_FALSE(s.BoxShown()) << "the second click opened the stop question";
    ASSERT_TRUE(s.Click(kStopButton));
    EXPECT_TRUE(WaitFor([&] { return s.BoxShown(); }, 10s)) << "a click on the page asks";
}

// A folder in which the launcher's path ("\\Steam\\SteamSetup.exe" below it) would not fit
// MAX_PATH is refused when install is pressed, with the box for a folder that cannot be used,
// before anything is made for it or asked of the server.
TEST(WineInstaller, FolderTooDeepForTheInstallersOwnPathsIsRefused) {
    InstallerSession s(TestName(), Wine());
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_launch", 20s));
    const fs::path base = fs::path(s.InstallDir()).parent_path();
    const std::string windowsBase = WinePath(base.string());
    // 245 units: the folder itself could be made, the launcher's 266 could not be used.
    const std::string name(245 - windowsBase.size() - 7, 'd');
    const std::string folder = windowsBase + "\\" + name + "\\Steam";
    ASSERT_EQ(folder.size(), 245u);
    ASSERT_TRUE(s.TypeFolder(folder));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(WaitFor([&] { return s.BoxShown(); }, 10s)) << "the folder was taken";
    s.Screenshot("too-deep-refused");
    EXPECT_FALSE(fs::exists(base / name)) << "a folder was made for it";
    std::this_thread::sleep_for(1s);
    const std::vector<std::string> names = s.EventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "steam_downloader_install_begin"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "download_begin"), 0);
}

// On a 200 % display (the prefix's LogPixels 192) the program, per-monitor aware by its
// manifest, opens at twice its layout in device pixels, centred on the screen, with the white
// caption of the install button drawn where the layout puts the button at that scale.
TEST(WineInstaller, OnATwoHundredPercentDisplayTheWindowIsTwiceItsLayout) {
    SessionOptions options = Wine();
    options.screenWidth = 2560;
    options.screenHeight = 1600;
    options.wineDpi = 192;
    InstallerSession s(TestName(), options);
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch()) << "no window titled Kelvane";
    s.Screenshot("page0-at-200-percent");
    const WindowGeometry& place = s.Place();
    EXPECT_EQ(place.width, 1728);
    EXPECT_EQ(place.height, 1080);
    EXPECT_NEAR(place.x, (2560 - 1728) / 2, 1);
    EXPECT_NEAR(place.y, (1600 - 1080) / 2, 1);
    const Capture shown = s.Grab();
    ASSERT_EQ(shown.width, 1728);
    // The install button, (692,454)-(816,490) at 1x: its caption's white strokes.
    const int white = shown.CountNear(692 * 2, 454 * 2, 816 * 2, 490 * 2, Rgb{255, 255, 255}, 40);
    EXPECT_GT(white, 800) << "a 1x caption would cover a quarter of it";
}

TEST(WineInstaller, StopDuringDownloadRemovesThePartialInstall) {
    // A slow server keeps the download going while the user stops it.
    const SessionOptions options = Wine({"/*/1.0.4/*;rate=60000"});
    InstallerSession s(TestName(), options);
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    // The page background is a caption: dragging it moves the window.
    const WindowGeometry start = s.Place();
    const std::optional<WindowGeometry> moved = s.Drag({120, 300}, -90, -60);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, start.x - 90);
    EXPECT_EQ(moved->y, start.y - 60);
    ChooseFolder(s, options);
    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(WaitFor([&] { return CountFiles(s.InstallDir()) > 0; }, 60s));
    std::this_thread::sleep_for(500ms);
    s.Screenshot("page1-downloading");

    ASSERT_TRUE(s.Click(kStopButton));
    ASSERT_TRUE(WaitFor([&] { return s.BoxShown(); }, 10s)) << "no question";
    s.Screenshot("stop-question");
    ASSERT_TRUE(s.ClickBox(kBoxFirstButton));

    ASSERT_TRUE(WaitFor([&] { return !fs::exists(s.InstallDir()); }, 30s))
        << "the partial install stayed";
    std::this_thread::sleep_for(500ms);
    s.Screenshot("page0-after-stop");
    EXPECT_TRUE(s.InstallerRunning());
    EXPECT_TRUE(fs::exists(fs::path(s.InstallDir()).parent_path())) << "the base folder stays";
}

}  // namespace
}  // namespace e2e
