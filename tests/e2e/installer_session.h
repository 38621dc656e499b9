#pragma once
// One user's machine for an end-to-end test: a display of its own, the content server
// holding the demo game, a telemetry collector, a home folder with a desktop, and the built
// installer started against all of them.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/desktop.h"
#include "tests/support_server/test_server.h"

namespace e2e {

// Points of the main window the user clicks, in window pixels (centres of the controls).
struct Point {
    int x;
    int y;
};
inline constexpr Point kInstallButton{754, 472};
inline constexpr Point kStopButton{754, 472};  // the retry button shares the place
inline constexpr Point kCloseButton1{812, 80};
inline constexpr Point kFolderField{519, 472};
inline constexpr Point kStartGameButton{358, 371};
inline constexpr Point kStartAcceleratorButton{506, 371};
// The message box's first button in two-button mode, in the box's pixels.
inline constexpr Point kBoxFirstButton{130, 162};

struct SessionOptions {
    std::vector<std::string> serverFaults;
    // The "ProgramFiles(x86)" the installer sees; empty: a fresh folder of the session's. A
    // relative value is taken from the installer's own folder.
    std::string programFiles{};
    // Runs a copy of the installer from a folder of the session's, so that what a relative
    // folder resolves to stays inside the session.
    bool copyInstaller = false;
    // The Windows build under Wine instead of the Linux one: its kelvane.exe, and the signed
    // stand-in for the game's launcher (kelvane-demo-launcher.exe) published as SteamSetup.exe.
    std::string wineInstaller = {};
    std::string wineLauncher = {};
    // The Wine prefix's architecture. In "win64" (64-bit Windows, where users are) the 32-bit
    // installer runs through WoW64 and Wine sets "ProgramFiles(x86)" itself, to the prefix's
    // "C:\Program Files (x86)", whatever is given; a "win32" prefix drops the variable.
    std::string wineArch = "win64";
    // The session's screen, in device pixels, and under Wine the display's DPI (the prefix's
    // LogPixels: 96 is 100 %, 192 is 200 %), set for every session, as the prefix is shared.
    int screenWidth = 1280;
    int screenHeight = 800;
    int wineDpi = 96;
};

// A Linux path as a program under Wine sees it (drive Z: is the root).
std::string WinePath(const std::string& path);

class InstallerSession {
  public:
    explicit InstallerSession(const std::string& testName, SessionOptions options = {});
    ~InstallerSession();

    // Empty when everything is ready; otherwise what failed.
    const std::string& SetupError() const { return setupError_; }

    // Starts the installer and waits for its window; false when it does not appear.
    bool Launch();
    bool WindowShown();
    // Clicks a point of the main window, or of the message box over it (false when no box
    // shows).
    bool Click(Point p);
    bool DoubleClick(Point p);
    bool ClickBox(Point p);
    // Where the main window is on the screen, as last read.
    const WindowGeometry& Place() const { return geometry_; }
    // Drags the main window by a point of it (window pixels) by dx, dy; the window's new place
    // on the screen, or nothing when it cannot be read.
    std::optional<WindowGeometry> Drag(Point from, int dx, int dy);
    // Clicks into the folder field and types a path there.
    bool TypeFolder(const std::string& path);
    bool BoxShown();
    // Saves the main window's area under the build folder's screenshot folder.
    std::string Screenshot(const std::string& name);
    // The main window as it shows now (window pixels); empty when it cannot be captured.
    Capture Grab();
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);
    bool InstallerRunning() { return installer_.Running(); }
    // Starts the installer once more, as the user would with the first still open; the second
    // one's exit status, or nothing when it did not end within limit.
    std::optional<int> StartAgain(std::chrono::milliseconds limit);
    VirtualDisplay& Display() { return *display_; }
    // The main window's id on the display.
    const std::string& Window() const { return window_; }
    double InstallerCpuSeconds() { return installer_.CpuSeconds(); }
    // The running installer's working folder.
    std::string InstallerWorkingFolder() const;
    // The settings that point a program at this session's server, collector and signatures.
    Environment EngineEnv() const;
    // The variables that run a Windows program in this session's Wine prefix (none when the
    // session is not under Wine).
    Environment WineEnv() const;

    // Telemetry lines the collector wrote, one JSON record per line.
    std::vector<std::string> Events() const;
    // The "x_event_id" or "event" of each record, in arrival order.
    std::vector<std::string> EventNames() const;
    bool WaitForEvent(const std::string& name, std::chrono::milliseconds limit) const;

    // Where the installer's folder field points (.../ProgramFiles/Steam), made absolute.
    const std::string& InstallDir() const { return installDir_; }
    // Opens the accelerator's desktop shortcut with GLib's "gio launch", as a desktop would,
    // from the session's PATH (its wine stand-in first). False when it could not be opened.
    bool OpenShortcut(std::string* output = nullptr);
    // Where the shortcut goes: the home's desktop, or the Wine prefix's all-users desktop.
    const std::string& DesktopDir() const { return desktopDir_; }
    bool UnderWine() const { return !options_.wineInstaller.empty(); }
    const std::string& WinePrefix() const { return winePrefix_; }
    const std::string& SourceDir() const;  // the published files
    std::string WineLog() const;           // what the stand-in saw
    kelvane_test::ContentServer& Server() { return *server_; }

  private:
    bool PrepareWine();
    bool StartInstaller(ChildProcess& process, const std::string& output);

    std::string name_;
    SessionOptions options_;
    std::string winePrefix_;
    std::string setupError_;
    std::string workDir_;
    std::string installerPath_;
    std::string programFiles_;
    std::string installDir_;
    bool ownsInstallDir_ = false;  // a folder of the shared Wine prefix, emptied by the session
    std::string desktopDir_;
    std::string eventsFile_;
    std::string collectorHost_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<kelvane_test::ContentServer> server_;
    ChildProcess collector_;
    ChildProcess installer_;
    ChildProcess second_;
    std::string window_;
    WindowGeometry geometry_;
};

// Counts the files below a folder.
size_t CountFiles(const std::string& folder);

}  // namespace e2e
