#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "tests/e2e/installed_files.h"
#include "tests/e2e/installer_session.h"
#include "tests/platform/unwritable_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

// The failure text's colour and the progress text's rectangle on page 1.
constexpr Rgb kFailureRed{0xFF, 0x33, 0x33};
constexpr int kTextLeft = 516, kTextTop = 454, kTextRight = 676, kTextBottom = 476;
// The folder field's frame shows only on page 0; the progress bar's groove only on page 1.
constexpr int kFieldLeft = 362, kFieldTop = 454, kFieldRight = 676, kFieldBottom = 490;

std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Page 0 and page 1 share their background; what tells them apart is the lower band, where
// page 0 has the folder field and page 1 the bar and texts.
int BandDifference(const Capture& a, const Capture& b) {
    int diff = 0;
    for (int y = kFieldTop; y < kFieldBottom; y += 2) {
        for (int x = kFieldLeft; x < kFieldRight; x += 2) {
            const Rgb p = a.At(x, y);
            const Rgb q = b.At(x, y);
            diff += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    }
    return diff / ((kFieldRight - kFieldLeft) / 2 * (kFieldBottom - kFieldTop) / 2);
}

int RedTextPixels(InstallerSession& s) {
    return s.Grab().CountNear(kTextLeft, kTextTop, kTextRight, kTextBottom, kFailureRed, 24);
}

bool DownloadStarted(const InstallerSession& s) {
    return CountFiles(s.InstallDir()) > 0;
}

TEST(Installer, InstallsToCompletionAndStartsThePrograms) {
    InstallerSession s(TestName());
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    s.Screenshot("page0-choose-folder");
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_launch", 10s));
    // Started from the test's folder, it works in its own.
    EXPECT_EQ(s.InstallerWorkingFolder(), fs::path(KELVANE_INSTALLER_PATH).parent_path().string());

    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(s.WaitForEvent("download_end", 60s));
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_install_success", 10s));
    std::this_thread::sleep_for(300ms);
    s.Screenshot("page2-done");

    // Every published file landed, byte for byte.
    const fs::path source = s.SourceDir();
    const fs::path install = s.InstallDir();
    ASSERT_NO_FATAL_FAILURE(ExpectPublishedFilesInstalled(source, install));

    // The accelerator's shortcut is on the desktop.
    const std::string entry = Read(fs::path(s.DesktopDir()) / "Tarnic加速器.desktop");
    EXPECT_NE(entry.find("Exec=wine \"" + (install / "tarnic" / "tarnic.exe").string() + "\" -e=7"),
              std::string::npos)
        << entry;

    // The accelerator starts and the window stays; the game's launcher starts and it closes.
    ASSERT_TRUE(s.Click(kStartAcceleratorButton));
    ASSERT_TRUE(WaitFor([&] { return !s.WineLog().empty(); }, 10s));
    EXPECT_TRUE(s.WindowShown());
    ASSERT_TRUE(s.Click(kStartGameButton));
    const std::optional<int> status = s.WaitForExit(20s);
    ASSERT_TRUE(status.has_value()) << "the installer did not end after starting the game";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(
        WaitFor([&] { return s.WineLog().find("SteamSetup.exe") != std::string::npos; }, 10s));
    EXPECT_EQ(s.WineLog(), (install / "tarnic").string() + " " +
                               (install / "tarnic" / "tarnic.exe").string() + "\n" +
                               (install / "Steam").string() + " " +
                               (install / "Steam" / "SteamSetup.exe").string() + "\n");

    // The window and the download manager report through reporters of their own, and
    // datagrams from two senders may arrive in either order: each one's events are checked in
    // its own order.
    ASSERT_TRUE(WaitFor([&] { return s.EventNames().size() >= 7; }, 10s));
    const std::vector<std::string> names = s.EventNames();
    const std::vector<std::string> windowEvents = {
        "steam_downloader_launch", "steam_downloader_install_begin",
        "steam_downloader_install_success", "steam_downloader_launch_btn_click",
        "steam_downloader_launch_btn_click"};
    std::vector<std::string> seenWindow;
    std::vector<std::string> seenDownload;
    for (const std::string& n : names) {
        if (n.rfind("steam_downloader", 0) == 0) {
            seenWindow.push_back(n);
        } else if (n.rfind("download_", 0) == 0) {
            seenDownload.push_back(n);
        }
    }
    EXPECT_EQ(seenWindow, windowEvents);
    EXPECT_EQ(seenDownload, (std::vector<std::string>{"download_begin", "download_end"}));
    std::vector<std::string> clicks;
    for (const std::string& e : s.Events()) {
        if (e.find("launch_btn_click") != std::string::npos) clicks.push_back(e);
    }
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_NE(clicks[0].find("\"acc\""), std::string::npos) << clicks[0];
    EXPECT_NE(clicks[1].find("\"start game\""), std::string::npos) << clicks[1];
}

TEST(Installer, StopDuringDownloadRemovesTheFolderAndReturnsToTheFirstPage) {
    // A slow server keeps the download going while the user stops it.
    InstallerSession s(TestName(), {{"/*/1.0.4/*;rate=60000"}});
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    const Capture page0 = s.Grab();

    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(WaitFor([&] { return DownloadStarted(s); }, 30s));
    EXPECT_TRUE(WaitFor([&] { return BandDifference(s.Grab(), page0) > 10; }, 10s))
        << "still on the first page";
    s.Screenshot("page1-downloading");

    ASSERT_TRUE(s.Click(kStopButton));
    ASSERT_TRUE(WaitFor([&] { return s.BoxShown(); }, 10s)) << "no question";
    s.Screenshot("stop-question");
    ASSERT_TRUE(s.ClickBox(kBoxFirstButton));
    EXPECT_TRUE(WaitFor([&] { return !s.BoxShown(); }, 5s));

    ASSERT_TRUE(WaitFor([&] { return !fs::exists(s.InstallDir()); }, 15s))
        << "the partial install stayed";
    EXPECT_TRUE(WaitFor([&] { return BandDifference(s.Grab(), page0) < 3; }, 10s))
        << "not back on the first page";
    s.Screenshot("page0-after-stop");
    EXPECT_TRUE(s.InstallerRunning());
    EXPECT_TRUE(fs::exists(fs::path(s.InstallDir()).parent_path())) << "the base folder stays";
    const std::vector<std::string> names = s.EventNames();
    EXPECT_EQ(IndexOf(names, "steam_downloader_install_success"), names.size());
}

// The stop button takes the install button's place. A double click on install starts the
// download and nothing more: its second click, made before the progress page showed, does not
// open the stop question. A click on the shown page does.
TEST(Installer, DoubleClickOnInstallDoesNotAskToStop) {
    InstallerSession s(TestName(), {{"/*/1.0.4/*;rate=60000"}});
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    const Capture page0 = s.Grab();
    ASSERT_TRUE(s.DoubleClick(kInstallButton));
    ASSERT_TRUE(WaitFor([&] { return DownloadStarted(s); }, 30s));
    EXPECT_TRUE(WaitFor([&] { return BandDifference(s.Grab(), page0) > 10; }, 10s));
    std::this_thread::sleep_for(1s);
    s.Screenshot("double-click-page1");
    EXPECT_FALSE(s.BoxShown()) << "the second click opened the stop question";

    ASSERT_TRUE(s.Click(kStopButton));
    EXPECT_TRUE(WaitFor([&] { return s.BoxShown(); }, 10s)) << "a click on the page asks";
}

// One installer per session. With the first one covered by another program's window, a second
// start brings the first to the front, with the focus, and ends: no second window, no second
// launch event. The first goes on as before.
TEST(Installer, SecondStartBringsTheRunningWindowToTheFrontAndEnds) {
    InstallerSession s(TestName());
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_launch", 10s));
    const Capture page0 = s.Grab();
    ASSERT_TRUE(s.Display().CoverWith(s.Place()));
    ASSERT_TRUE(WaitFor([&] { return BandDifference(s.Grab(), page0) > 10; }, 5s))
        << "the cover does not hide the window";
    ASSERT_NE(s.Display().FocusedWindow(), s.Window());

    const std::optional<int> second = s.StartAgain(10s);
    ASSERT_TRUE(second.has_value()) << "the second start did not end";
    EXPECT_EQ(*second, 0);
    EXPECT_TRUE(WaitFor([&] { return BandDifference(s.Grab(), page0) < 3; }, 5s))
        << "the window stayed under the cover";
    s.Screenshot("second-start-front");
    EXPECT_TRUE(WaitFor([&] { return s.Display().FocusedWindow() == s.Window(); }, 5s));
    EXPECT_EQ(s.Display().WindowsTitled("Kelvane").size(), 1u);
    ASSERT_TRUE(s.InstallerRunning());

    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(s.WaitForEvent("download_end", 60s));
    const std::vector<std::string> names = s.EventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "steam_downloader_launch"), 1);
}

// The folder typed in already holds a Steam of the user's own: the stop takes back the files
// the download brought and leaves every one of the user's.
TEST(Installer, StopKeepsWhatTheFolderHeldBefore) {
    InstallerSession s(TestName(), {{"/*/1.0.4/*;rate=60000"}});
    ASSERT_EQ(s.SetupError(), "");
    const fs::path install = s.InstallDir();
    const std::map<fs::path, std::string> mine = {
        {install / "Steam" / "steamapps" / "common" / "MyGame" / "save.dat", "my save"},
        {install / "Steam" / "Steam" / "userdata" / "mysave.dat", "mine"},
        {install / "notes.txt", "mine too"}};
    for (const auto& [path, bytes] : mine) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ASSERT_TRUE(s.Launch());
    const Capture page0 = s.Grab();
    ASSERT_TRUE(s.Click(kInstallButton));
    // Files of the download's own among the user's.
    ASSERT_TRUE(WaitFor([&] { return CountFiles(s.InstallDir()) > mine.size(); }, 30s));
    ASSERT_TRUE(WaitFor([&] { return BandDifference(s.Grab(), page0) > 10; }, 10s));
    ASSERT_TRUE(s.Click(kStopButton));
    ASSERT_TRUE(WaitFor([&] { return s.BoxShown(); }, 10s)) << "no question";
    ASSERT_TRUE(s.ClickBox(kBoxFirstButton));
    EXPECT_TRUE(WaitFor([&] { return BandDifference(s.Grab(), page0) < 3; }, 15s))
        << "not back on the first page";
    s.Screenshot("page0-after-stop-with-own-files");
    // Everything left is the user's: their files, and the folders holding them.
    std::set<fs::path> left;
    for (const auto& item : fs::recursive_directory_iterator(install)) {
        if (!item.is_directory()) left.insert(item.path());
    }
    std::set<fs::path> expected;
    for (const auto& [path, bytes] : mine) {
        expected.insert(path);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << path;
    }
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(s.InstallerRunning());
}

TEST(Installer, FailingServerShowsFailureAndRetrySucceedsOnceItRecovers) {
    // The game's version file fails until the task has used up its automatic retries (eleven
    // attempts, one request each); the user's retry then meets a healthy server.
    InstallerSession s(TestName(), {{"/version/24197.txt;status=503;fail-first=11"}});
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    ASSERT_TRUE(s.Click(kInstallButton));

    ASSERT_TRUE(WaitFor([&] { return RedTextPixels(s) > 20; }, 90s, 500ms))
        << "no red failure text";
    std::this_thread::sleep_for(300ms);
    s.Screenshot("page1-failed");
    EXPECT_FALSE(fs::exists(fs::path(s.InstallDir()) / "Steam"));

    ASSERT_TRUE(s.Click(kStopButton));  // the retry button, in the same place
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_install_success", 60s));
    EXPECT_EQ(RedTextPixels(s), 0);
    s.Screenshot("page2-after-retry");
    EXPECT_TRUE(fs::exists(fs::path(s.InstallDir()) / "Steam" / "SteamSetup.exe"));
}

TEST(Installer, ExitDuringDownloadHidesTheWindowAndEndsAfterTheStop) {
    InstallerSession s(TestName(), {{"/*/1.0.4/*;rate=60000"}});
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(WaitFor([&] { return DownloadStarted(s); }, 30s));

    ASSERT_TRUE(s.Click(kCloseButton1));
    ASSERT_TRUE(WaitFor([&] { return s.BoxShown(); }, 10s)) << "no question";
    s.Screenshot("exit-question");
    ASSERT_TRUE(s.ClickBox(kBoxFirstButton));
    // Long before the slow download could end by itself.
    EXPECT_TRUE(WaitFor([&] { return !s.WindowShown(); }, 10s)) << "the window stayed";

    const std::optional<int> status = s.WaitForExit(20s);
    ASSERT_TRUE(status.has_value()) << "the process kept running after the stop";
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(fs::exists(s.InstallDir())) << "the partial install stayed";
}

TEST(Installer, RelativeFolderGivesTheStartButtonsAndTheShortcutAbsolutePaths) {
    // Typed by a user as "rel/目录"; it means the folder beside the installer.
    SessionOptions options;
    options.programFiles = "rel/目录";
    options.copyInstaller = true;
    InstallerSession s(TestName(), options);
    ASSERT_EQ(s.SetupError(), "");
    ASSERT_TRUE(s.Launch());
    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_install_success", 60s));
    const fs::path install = s.InstallDir();
    ASSERT_TRUE(install.is_absolute());
    EXPECT_TRUE(fs::exists(install / "Steam" / "SteamSetup.exe"));

    std::string gioOutput;
    ASSERT_TRUE(s.OpenShortcut(&gioOutput)) << gioOutput;
    ASSERT_TRUE(WaitFor([&] { return !s.WineLog().empty(); }, 10s));
    ASSERT_TRUE(s.Click(kStartAcceleratorButton));
    ASSERT_TRUE(s.Click(kStartGameButton));
    ASSERT_TRUE(s.WaitForExit(20s).has_value());
    EXPECT_TRUE(
        WaitFor([&] { return s.WineLog().find("SteamSetup.exe") != std::string::npos; }, 10s));
    const std::string accelerator =
        (install / "tarnic").string() + " " + (install / "tarnic" / "tarnic.exe").string();
    // Opened from the desktop, then from the two buttons; each time the program was there.
    EXPECT_EQ(s.WineLog(), accelerator + " -e=7\n" + accelerator + "\n" +
                               (install / "Steam").string() + " " +
                               (install / "Steam" / "SteamSetup.exe").string() + "\n");
}

// A desktop that holds the shortcut of an earlier install, and a server whose accelerator no
// longer verifies (one byte changed, the listed size kept): the old shortcut goes, no new one
// comes, and the accelerator's button starts nothing.
TEST(Installer, AnAcceleratorThatDoesNotVerifyTakesTheOldShortcutWithIt) {
    InstallerSession s(TestName());
    ASSERT_EQ(s.SetupError(), "");
    const fs::path served =
        fs::path(s.Server().ContentDir()) / "332904061" / "1.0.4" / "tarnic" / "tarnic.exe";
    std::string program = Read(served);
    ASSERT_GT(program.size(), 0x200u);
    program[0x200] = static_cast<char>(program[0x200] ^ 0x5A);
    std::ofstream(served, std::ios::binary | std::ios::trunc) << program;
    const fs::path shortcut = fs::path(s.DesktopDir()) / "Tarnic加速器.desktop";
    std::ofstream(shortcut) << "[Desktop Entry]\nType=Application\nName=Tarnic加速器\n"
                               "Exec=wine \"/earlier/tarnic/tarnic.exe\" -e=7\n";
    ASSERT_TRUE(fs::exists(shortcut));

    ASSERT_TRUE(s.Launch());
    ASSERT_TRUE(s.Click(kInstallButton));
    ASSERT_TRUE(s.WaitForEvent("steam_downloader_install_success", 60s));
    EXPECT_EQ(Read(fs::path(s.InstallDir()) / "tarnic" / "tarnic.exe"), program);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(fs::symlink_status(shortcut)); }, 5s));
    ASSERT_TRUE(s.Click(kStartAcceleratorButton));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(s.WineLog(), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(shortcut)));
}

TEST(Installer, FileOrUnwritableFolderIsRefusedBeforeTheServerIsAsked) {
    for (const bool file : {true, false}) {
        InstallerSession s(TestName() + (file ? ".file" : ".unwritable"));
        ASSERT_EQ(s.SetupError(), "");
        std::optional<platform_test::UnwritableFolder> locked;
        if (file) {
            std::ofstream(s.InstallDir()) << "mine";
        } else {
            locked.emplace(s.InstallDir());
            if (!locked->Ready()) GTEST_SKIP() << "no way to take writing away on this machine";
        }
        ASSERT_TRUE(s.Launch());
        ASSERT_TRUE(s.Click(kInstallButton));
        ASSERT_TRUE(WaitFor([&] { return s.BoxShown(); }, 10s)) << "no message box";
        s.Screenshot(file ? "refused-file" : "refused-unwritable");
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(s.Server().Log().empty()) << s.Server().LogLines().front();
        EXPECT_EQ(IndexOf(s.EventNames(), "steam_downloader_install_begin"), s.EventNames().size());
        if (file) {
            EXPECT_EQ(Read(s.InstallDir()), "mine");
        }
    }
}

}  // namespace
}  // namespace e2e
