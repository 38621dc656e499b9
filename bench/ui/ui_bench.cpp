// bench_ui_window [startups] [rate]: what the installer's window costs.
//
// 1. Start-up: the time from starting `kelvane` to its main window being mapped on a private
//    Xvfb, over `startups` runs (default 10).
// 2. CPU: the same long download (the demo game, each file sent at `rate` bytes per second,
//    default 1500000) once with kelvane-fetch and once through the window, from the press of
//    the install button to the last page. The window's share is the installer's CPU time
//    minus kelvane-fetch's, as a percentage of one core over the download's duration.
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

#include "e2e/installer_session.h"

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
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        e2e::ChildProcess installer;
        XSync(display, True);  // forget the previous run's events
        const auto start = Clock::now();
        installer.Start(
            {KELVANE_INSTALLER_PATH},
            {{"DISPLAY", screen.Name()}, {"HOME", home}, {"KELVANE_COLLECTOR_HOST", "127.0.0.1"}});
        if (!WaitForMainWindow(display, 20s)) {
            std::printf("startup: run %d: no window\n", i + 1);
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        installer.Stop();
    }
    XCloseDisplay(display);
    fs::remove_all(home);
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("startup to window shown, %zu runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
                ms.size(), ms.front(), ms[ms.size() / 2], ms.back());
}

void MeasureCpu(long rate) {
    const std::string fault = "/*/1.0.4/*;rate=" + std::to_string(rate);
    e2e::InstallerSession session("bench", {{fault}});
    if (!session.SetupError().empty()) {
        std::printf("cpu: %s\n", session.SetupError().c_str());
        return;
    }

    // The engine alone.
    const std::string target = kelvane_test::MakeTempDir("kelvane-bench-fetch");
    e2e::ChildProcess fetch;
    const auto fetchStart = Clock::now();
    fetch.Start({KELVANE_FETCH_PATH, "24197", target}, session.EngineEnv());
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
    MeasureStartup(runs);
    MeasureCpu(rate);
    return 0;
}
