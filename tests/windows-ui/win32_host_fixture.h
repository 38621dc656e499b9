#pragma once
// The Win32 host tests' own pieces: the application over the embedded resources with the
// native backend, a main window that records what reaches it, the message box's layout as a
// dialog, and the thread's loop run for a while.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/res/embedded_resources.h"
#include "app/res/named_control_ids.h"
#include "app/res/ui_resources.h"
#include "toolkit/backend/win32/win32_backend.h"
#include "toolkit/backend/win32/win32_window.h"
#include "toolkit/host/host_dialog.h"
#include "toolkit/host/native_backend.h"
#include "toolkit/host/ui_application.h"
#include "toolkit/model/control.h"
// Last: the macros of the Windows headers must not reach the toolkit's own.
#include "toolkit/base/win/windows_headers.h"

namespace kelvane_test {

class MainWindow : public toolkit::SHostWnd {
  public:
    MainWindow() : SHostWnd("LAYOUT:XML_MAINWND") {}
    std::vector<std::string> clicks;
    std::vector<uint32_t> sysCommands;
    int timerTicks = 0;
    int userMessages = 0;
    std::function<void()> onTimer;

    HWND Hwnd() const { return static_cast<toolkit::CWin32Window*>(Backend())->Native(); }
    const toolkit::CWin32Window& Native() const {
        return *static_cast<toolkit::CWin32Window*>(Backend());
    }

  protected:
    bool OnCommand(uint32_t, const std::string& name) override {
        clicks.push_back(name);
        return true;
    }
    bool OnSysCommand(uint32_t command) override {
        sysCommands.push_back(command);
        return false;
    }
    bool OnTimer(uintptr_t id) override {
        if (id != 9) return false;
        ++timerTicks;
        if (onTimer) onTimer();
        return true;
    }
    bool OnUserMessage(uint32_t message, toolkit::WParam, toolkit::LParam,
                       toolkit::LResult&) override {
        if (message == WM_USER + 5) ++userMessages;
        return true;
    }
};

class Box : public toolkit::SHostDialog {
  public:
    Box() : SHostDialog("LAYOUT:XML_DLG_MESSAGE_BOX") {}
};

class Win32HostFixture : public ::testing::Test {
  protected:
    std::unique_ptr<toolkit::CUiApplication> app;
    std::unique_ptr<MainWindow> w;

    // The application on the native backend, with the program's resources.
    void StartApp() {
        auto backend = toolkit::CreateNativeBackend();
        ASSERT_TRUE(backend);
        app = std::make_unique<toolkit::CUiApplication>(std::move(backend));
        app->RegisterNamedIds(kelvane::kNamedControlIds);
        ASSERT_TRUE(app->AddResourceProvider(
            std::make_shared<toolkit::CResourceProvider>(kelvane::EmbeddedResources()),
            kelvane::kUiDefinition));
    }
    void TearDown() override {
        w.reset();
        app.reset();
    }
    // Runs the thread's loop for a while.
    void Pump(int ms) {
        // The timer makes sure the loop wakes up by then.
        ASSERT_TRUE(w->SetTimer(77, ms));
        const DWORD until = GetTickCount() + ms;
        app->Backend().RunModal([&] { return GetTickCount() >= until; });
        w->KillTimer(77);
    }
    void PostClick(HWND hwnd, int x, int y) {
        PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
};

}  // namespace kelvane_test
