// bench_ui_window [startups] [rate] [wine]: what the installer's window costs; with "wine", the
// Windows build's kelvane.exe and kelvane-fetch.exe under Wine instead (the bench then needs
// the Windows build folder given to CMake as KELVANE_WINDOWS_BUILD).
//
// 1. Start-up: the time from starting `kelvane` to its main window being mapped on a private
//    Xvfb (its first frame is drawn before the map), over `startups` runs (default 10) at a
//    display scale of 1 and as many at 2 (GDK_SCALE=2; under Wine the prefix's LogPixels
//    192), the two alternating; each 2x run is also set against the 1x run just before it,
//    which met about the same load.
// 2. CPU: the same long download (the demo game, each file sent at `rate` bytes per second,
//    default 1500000) once with kelvane-fetch and once through the window, from the press of
//    the install button to the last page. The window's share is the installer's CPU time
//    minus kelvane-fetch's, as a percentage of one core over the download's duration. A rate
//    of 0 measures the start-up only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/installer_session.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

bool IsMainWindow(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    const bool match = std::string(name) == "Kelvane";
    XFree(name);
    return match;
}

// Waits for a top-level window titled "Kelvane" to be mapped; the title may be set a moment
// after the map, so a map is checked again when the name arrives.
bool WaitForMainWindow(Display* display, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::vector<Window> mapped;
    while (Clock::now() < end) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
            } else if (event.type == MapNotify) {
                if (IsMainWindow(display, event.xmap.window)) return true;
                mapped.push_back(event.xmap.window);
            } else if (event.type == PropertyNotify &&
                       std::find(mapped.begin(), mapped.end(), event.xproperty.window) !=
                           mapped.end() &&
                       IsMainWindow(display, event.xproperty.window)) {
                return true;
            }
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, 5);
    }
    return false;
}

bool g_wine = false;

std::vector<std::string> InstallerCommand() {
#ifdef KELVANE_WINE_INSTALLER
    if (g_wine) return {"wine", KELVANE_WINE_INSTALLER};
#endif
    return {KELVANE_INSTALLER_PATH};
}

e2e::SessionOptions Options(std::vector<std::string> faults) {
    e2e::SessionOptions options;
    options.serverFaults = std::move(faults);
#ifdef KELVANE_WINE_INSTALLER
    if (g_wine) {
        options.wineInstaller = KELVANE_WINE_INSTALLER;
        options.wineLauncher = KELVANE_WINE_LAUNCHER;
    }
#endif
    return options;
}

// Under Wine the display scale is the prefix's: LogPixels in the user's desktop settings.
void SetWineDpi(const e2e::Environment& env, int dpi) {
    e2e::ChildProcess reg;
    reg.Start({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
               "REG_DWORD", "/d", std::to_string(dpi), "/f"},
              env);
    reg.Wait(30s);
}

void MeasureStartup(int runs) {
    e2e::VirtualDisplay screen;
    if (!screen.Started()) {
        std::printf("startup: Xvfb did not start\n");
        return;
    }
    Display* display = XOpenDisplay(screen.Name().c_str());
    if (display == nullptr) {
        std::printf("startup: cannot open %s\n", screen.Name().c_str());
        return;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const std::string home = kelvane_test::MakeTempDir("kelvane-bench-home");
    // Under Wine the prefix and its server are made first, so that each run measures the
    // program's own start (the session's prefix, with wineserver kept running meanwhile).
    std::unique_ptr<e2e::InstallerSession> wineSession;
    e2e::Environment env{
        {"DISPLAY", screen.Name()}, {"HOME", home}, {"KELVANE_COLLECTOR_HOST", "127.0.0.1"}};
    e2e::ChildProcess wineServer;
    if (g_wine) {
        wineSession = std::make_unique<e2e::InstallerSession>("bench-startup", Options({}));
        if (!wineSession->SetupError().empty()) {
            std::printf("startup: %s\n", wineSession->SetupError().c_str());
            return;
        }
        for (const auto& [name, value] : wineSession->WineEnv()) env[name] = value;
        wineServer.Start({"wineserver", "-p", "-f"}, env);
    }
    std::vector<double> ms[2];
    // Each 2x run over the 1x run just before it: the two met the same load.
    std::vector<double> ratios;
    double lastOne = 0;
    for (int i = 0; i < 2 * runs; ++i) {
        const int scale = 1 + i % 2;
        e2e::Environment runEnv = env;
        if (g_wine)
            SetWineDpi(env, 96 * scale);
        else
            runEnv["GDK_SCALE"] = std::to_string(scale);
        e2e::ChildProcess installer;
        XSync(display, True);  // forget the previous run's events
        const auto start = Clock::now();
        installer.Start(InstallerCommand(), runEnv);
        if (!WaitForMainWindow(display, 20s)) {
            std::printf("startup: run %d at %dx: no window\n", i / 2 + 1, scale);
            lastOne = 0;
            continue;
        }
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ms[scale - 1].push_back(took);
        if (scale == 1)
            lastOne = took;
        else if (lastOne > 0)
            ratios.push_back(took / lastOne);
        installer.Stop();
    }
    if (g_wine) SetWineDpi(env, 96);
    XCloseDisplay(display);
    fs::remove_all(home);
    double medians[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        if (ms[s].empty()) continue;
        std::sort(ms[s].begin(), ms[s].end());
        medians[s] = ms[s][ms[s].size() / 2];
        std::printf(
            "startup to window shown at %dx, %zu runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
            s + 1, ms[s].size(), ms[s].front(), medians[s], ms[s].back());
    }
    if (medians[0] > 0 && medians[1] > 0)
        std::printf("startup at 2x / at 1x (medians): %.2f\n", medians[1] / medians[0]);
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf("startup at 2x / at 1x, %zu pairs: median %.2f, from %.2f to %.2f\n",
                    ratios.size(), ratios[ratios.size() / 2], ratios.front(), ratios.back());
    }
}

void MeasureCpu(long rate) {
    const std::string fault = "/*/1.0.4/*;rate=" + std::to_string(rate);
    e2e::InstallerSession session("bench", Options({fault}));
    if (!session.SetupError().empty()) {
        std::printf("cpu: %s\n", session.SetupError().c_str());
        return;
    }

    // The engine alone.
    const std::string target = kelvane_test::MakeTempDir("kelvane-bench-fetch");
    e2e::ChildProcess fetch;
    const auto fetchStart = Clock::now();
    std::vector<std::string> fetchCommand{KELVANE_FETCH_PATH, "24197", target};
    e2e::Environment fetchEnv = session.EngineEnv();
#ifdef KELVANE_WINE_FETCH
    if (g_wine) {
        fetchCommand = {"wine", KELVANE_WINE_FETCH, "24197", e2e::WinePath(target)};
        for (const auto& [name, value] : session.WineEnv()) fetchEnv[name] = value;
    }
#endif
    fetch.Start(fetchCommand, fetchEnv, target + ".out");
    const std::optional<int> fetchStatus = fetch.Wait(600s);
    const double fetchWall = std::chrono::duration<double>(Clock::now() - fetchStart).count();
    const double fetchCpu = fetch.CpuSeconds();
    const size_t fetched = e2e::CountFiles(target);
    fs::remove_all(target);
    if (!fetchStatus || *fetchStatus != 0) {
        std::printf("cpu: kelvane-fetch failed\n");
        return;
    }

    // The same download through the window.
    if (!session.Launch()) {
        std::printf("cpu: the installer's window did not appear\n");
        return;
    }
    if (g_wine) session.TypeFolder(e2e::WinePath(session.InstallDir()));
    const double cpuBefore = session.InstallerCpuSeconds();
    const auto start = Clock::now();
    session.Click(e2e::kInstallButton);
    if (!session.WaitForEvent("steam_downloader_install_success", 600s)) {
        std::printf("cpu: the installer did not finish\n");
        return;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = session.InstallerCpuSeconds() - cpuBefore;
    std::printf("kelvane-fetch: %zu files in %.2f s wall, %.3f s CPU\n", fetched, fetchWall,
                fetchCpu);
    std::printf("kelvane (window): %zu files in %.2f s wall, %.3f s CPU from the install press\n",
                e2e::CountFiles(session.InstallDir()), wall, cpu);
    std::printf("window's share: %.3f s CPU over %.2f s = %.2f%% of one core\n", cpu - fetchCpu,
                wall, 100.0 * (cpu - fetchCpu) / wall);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const long rate = argc > 2 ? std::atol(argv[2]) : 1500000;
    g_wine = argc > 3 && std::string(argv[3]) == "wine";
    MeasureStartup(runs);
    if (rate > 0) MeasureCpu(rate);
    return 0;
}
