/*
 * Ties numeric handles to window pointers and carries posted messages over to the dispatching
 * thread. Post checks the handle, queues the message and runs the waker under one lock;
 * DispatchPosted later looks the handle up again, because the window may have gone in between. The
 * table holds plain pointers and owns no window.
 */
#include "toolkit/host/window_registry.h"

#include "toolkit/host/host_wnd.h"

namespace toolkit {

CWindowRegistry& CWindowRegistry::Instance() {
    static CWindowRegistry registry;
    return registry;
}

WindowHandle CWindowRegistry::Add(SHostWnd* window) {
    std::lock_guard lock(mutex_);
    // The first handle is 0x10004. Since values rise with each window, the map's key order is
    // creation order, which Handles() relies on.
    next_ += 4;
    auto handle = reinterpret_cast<WindowHandle>(next_);
    windows_[handle] = window;
    return handle;
}

void CWindowRegistry::Remove(WindowHandle handle) {
    std::lock_guard lock(mutex_);
    windows_.erase(handle);
}

bool CWindowRegistry::IsAlive(WindowHandle handle) const {
    std::lock_guard lock(mutex_);
    return handle && windows_.count(handle) != 0;
}

SHostWnd* CWindowRegistry::Find(WindowHandle handle) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<WindowHandle> CWindowRegistry::Handles() const {
    std::lock_guard lock(mutex_);
    std::vector<WindowHandle> handles;
    for (const auto& [handle, window] : windows_) handles.push_back(handle);
    return handles;
}

bool CWindowRegistry::Post(WindowHandle handle, uint32_t message, WParam wParam, LParam lParam) {
    std::lock_guard lock(mutex_);
    if (!handle || windows_.count(handle) == 0) return false;
    queue_.push_back({handle, message, wParam, lParam});
    if (waker_) waker_();
    return true;
}

size_t CWindowRegistry::DispatchPosted() {
    // The count taken here bounds the pass: a message posted by a handler waits for the next call,
    // so a window posting to itself cannot hold the loop.
    size_t pending;
    {
        std::lock_guard lock(mutex_);
        pending = queue_.size();
    }
    size_t delivered = 0;
    for (size_t i = 0; i < pending; ++i) {
        Posted item;
        {
            // The lock ends before delivery, since Find and a handler's Post lock the same
            // non-recursive mutex.
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            item = queue_.front();
            queue_.pop_front();
        }
        // Windows are destroyed only on this thread, so the pointer stays good for the call.
        if (SHostWnd* window = Find(item.handle)) {
            window->SendMessage(item.message, item.wParam, item.lParam);
            ++delivered;
        }
    }
    return delivered;
}

bool CWindowRegistry::HasPosted() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

void CWindowRegistry::SetWaker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

}  // namespace toolkit
