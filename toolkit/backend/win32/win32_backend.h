#pragma once
// The Win32 backend: pop-up windows without the system's frame that show the frames our
// renderer draws (layered with per-pixel alpha when translucent), the thread's message loop,
// window timers, the clipboard and the shell's folder browser. OLE is initialised for the
// UI thread while the backend lives (the folder browser and the shortcut writer need it).
#include <atomic>
#include <map>
#include <memory>

#include "toolkit/host/backend.h"

struct HWND__;
struct HINSTANCE__;

namespace toolkit {

class CWin32Backend : public IBackend {
  public:
    // Null when the window classes cannot be registered.
    static std::unique_ptr<CWin32Backend> Create();
    ~CWin32Backend() override;

    std::unique_ptr<IWindowBackend> CreateWindow(IWindowEvents& events,
                                                 const WindowStyle& style) override;
    int Run() override;
    void Quit(int code) override;
    void RunModal(const std::function<bool()>& done) override;
    void Wake() override;
    uint64_t StartTimer(uint32_t intervalMs, TimerCallback callback) override;
    void StopTimer(uint64_t timer) override;
    std::optional<std::u16string> BrowseForFolder(IWindowBackend* owner,
                                                  const std::u16string& title,
                                                  const std::u16string& initial) override;
    std::u16string ReadClipboard() override;
    void WriteClipboard(const std::u16string& text) override;

    // The class every host window is made of.
    static const wchar_t* WindowClassName();

  private:
    CWin32Backend();
    friend struct MessageWindowAccess;
    void OnMessageWindow(unsigned message, uintptr_t wParam);
    // One message from the queue, dispatched; false when the queue said quit.
    bool PumpOne(int& quitCode);

    bool oleInitialised_ = false;
    HWND__* messageWindow_ = nullptr;
    std::atomic<bool> wakePending_{false};
    uint64_t nextTimer_ = 1;
    std::map<uint64_t, TimerCallback> timers_;
};

}  // namespace toolkit
