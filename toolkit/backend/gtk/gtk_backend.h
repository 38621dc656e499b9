#pragma once
// The GTK 3 backend: undecorated top-level windows that show the frames our renderer draws,
// the GLib main loop, GLib timers, the system clipboard and the GTK folder chooser.
#include <atomic>
#include <map>
#include <memory>

#include "toolkit/host/backend.h"

typedef struct _GMainLoop GMainLoop;

namespace toolkit {

class CGtkBackend : public IBackend {
  public:
    // Null when GTK cannot open a display.
    static std::unique_ptr<CGtkBackend> Create();
    ~CGtkBackend() override;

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

  private:
    CGtkBackend();
    static int DispatchIdle(void* self);

    GMainLoop* loop_ = nullptr;
    bool quitRequested_ = false;
    int exitCode_ = 0;
    std::atomic<bool> dispatchScheduled_{false};
    uint64_t nextTimer_ = 1;
    std::map<uint64_t, unsigned> sources_;  // our timer id -> GLib source id
};

}  // namespace toolkit
