#pragma once
// The process-wide table of live host windows and the queue of posted messages. Posting and
// "is this handle alive" take one mutex, so worker threads may use them while the UI thread
// creates and destroys windows; dispatching happens on the UI thread only.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "toolkit/base/messages.h"

namespace toolkit {

class SHostWnd;

class CWindowRegistry {
  public:
    static CWindowRegistry& Instance();

    WindowHandle Add(SHostWnd* window);
    void Remove(WindowHandle handle);
    bool IsAlive(WindowHandle handle) const;
    SHostWnd* Find(WindowHandle handle) const;
    // Every live window, oldest first.
    std::vector<WindowHandle> Handles() const;

    bool Post(WindowHandle handle, uint32_t message, WParam wParam, LParam lParam);
    // Sends every message queued before the call to its window; messages for windows that
    // died meanwhile are dropped. Returns how many were delivered.
    size_t DispatchPosted();
    bool HasPosted() const;

    // Called under the registry's lock after each post, so it must not block: it wakes the
    // loop that dispatches.
    void SetWaker(std::function<void()> waker);

  private:
    struct Posted {
        WindowHandle handle;
        uint32_t message;
        WParam wParam;
        LParam lParam;
    };

    mutable std::mutex mutex_;
    std::map<WindowHandle, SHostWnd*> windows_;
    std::deque<Posted> queue_;
    std::function<void()> waker_;
    uintptr_t next_ = 0x10000;
};

}  // namespace toolkit
