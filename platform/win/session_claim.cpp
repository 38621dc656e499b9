#include "platform/session_claim.h"

#include <thread>

#include "platform/win/wide.h"

namespace platform {
namespace {

// The session's own namespace: another user's session, or a service, has a claim of its own.
std::wstring ObjectName(const std::string& name, const wchar_t* part) {
    return L"Local\\" + win::Wide(name) + part;
}

class CWin32Claim : public CSessionClaim {
  public:
    CWin32Claim(HANDLE mutex, const std::string& name) : mutex_(mutex) {
        if (mutex_ == nullptr) return;
        // Auto-reset: one ask, one answer; an ask before Listen waits in the event.
        wake_ = ::CreateEventW(nullptr, FALSE, FALSE, ObjectName(name, L".wake").c_str());
        stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Who holds the claim, for the asker to let it take the foreground: the system gives
        // the foreground only to the program the user last started or clicked.
        owner_ = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(DWORD), ObjectName(name, L".owner").c_str());
        if (owner_ != nullptr) {
            if (void* view = ::MapViewOfFile(owner_, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
                *static_cast<volatile DWORD*>(view) = ::GetCurrentProcessId();
                ::UnmapViewOfFile(view);
            }
        }
    }

    ~CWin32Claim() override {
        if (listener_.joinable()) {
            ::SetEvent(stop_);
            listener_.join();
        }
        for (HANDLE h : {wake_, stop_, owner_, mutex_}) {
            if (h != nullptr) ::CloseHandle(h);
        }
    }

    void Listen(std::function<void()> onWake) override {
        if (wake_ == nullptr || stop_ == nullptr || listener_.joinable()) return;
        listener_ = std::thread([this, onWake = std::move(onWake)] {
            const HANDLE waits[2] = {stop_, wake_};
            while (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                onWake();
            }
        });
    }

    bool Holds() const override { return mutex_ != nullptr; }

  private:
    HANDLE mutex_;
    HANDLE wake_ = nullptr;
    HANDLE stop_ = nullptr;
    HANDLE owner_ = nullptr;
    std::thread listener_;
};

}  // namespace

std::unique_ptr<CSessionClaim> ClaimSession(const std::string& name) {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, ObjectName(name, L"").c_str());
    if (mutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<CWin32Claim>(mutex, name);
}

bool WakeSessionHolder(const std::string& name) {
    if (HANDLE owner =
            ::OpenFileMappingW(FILE_MAP_READ, FALSE, ObjectName(name, L".owner").c_str())) {
        if (const void* view = ::MapViewOfFile(owner, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
            const DWORD pid = *static_cast<const volatile DWORD*>(view);
            ::UnmapViewOfFile(view);
            if (pid != 0) ::AllowSetForegroundWindow(pid);
        }
        ::CloseHandle(owner);
    }
    HANDLE wake = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, ObjectName(name, L".wake").c_str());
    if (wake == nullptr) return false;
    const bool reached = ::SetEvent(wake) != FALSE;
    ::CloseHandle(wake);
    return reached;
}

}  // namespace platform
