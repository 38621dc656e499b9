#include "toolkit/backend/win32/win32_backend.h"

#include <algorithm>

#include "toolkit/backend/win32/win32_window.h"
#include "toolkit/host/native_backend.h"
#include "toolkit/host/window_registry.h"
// Last: the macros of the Windows headers must not reach the toolkit's own.
#include "toolkit/base/win/windows_headers.h"

namespace toolkit {

namespace {

constexpr wchar_t kHostClass[] = L"KelvaneHost";
constexpr wchar_t kMessageClass[] = L"KelvaneMessages";
// Private message of the hidden message window: posted toolkit messages are waiting.
constexpr UINT kWakeMessage = WM_APP + 1;

HINSTANCE ModuleInstance() {
    return GetModuleHandleW(nullptr);
}

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<CWin32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return window->HandleMessage(hwnd, message, wParam, lParam);
}

}  // namespace

struct MessageWindowAccess {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* backend = reinterpret_cast<CWin32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (backend && (message == kWakeMessage || message == WM_TIMER)) {
            backend->OnMessageWindow(message, wParam);
            return 0;
        }
        if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

std::unique_ptr<IBackend> CreateNativeBackend() {
    return CWin32Backend::Create();
}

const wchar_t* CWin32Backend::WindowClassName() {
    return kHostClass;
}

std::unique_ptr<CWin32Backend> CWin32Backend::Create() {
    HINSTANCE instance = ModuleInstance();
    WNDCLASSEXW host{};
    host.cbSize = sizeof(host);
    host.style = CS_DBLCLKS;
    host.lpfnWndProc = HostWindowProc;
    host.hInstance = instance;
    host.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    host.lpszClassName = kHostClass;
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // A second backend in the same process (tests make one after another) finds them made.
    if (!GetClassInfoExW(instance, kHostClass, &existing) && !RegisterClassExW(&host))
        return nullptr;
    WNDCLASSEXW messages{};
    messages.cbSize = sizeof(messages);
    messages.lpfnWndProc = &MessageWindowAccess::Proc;
    messages.hInstance = instance;
    messages.lpszClassName = kMessageClass;
    if (!GetClassInfoExW(instance, kMessageClass, &existing) && !RegisterClassExW(&messages))
        return nullptr;
    std::unique_ptr<CWin32Backend> backend(new CWin32Backend());
    backend->messageWindow_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, instance, backend.get());
    if (!backend->messageWindow_) return nullptr;
    return backend;
}

CWin32Backend::CWin32Backend() {
    // S_FALSE (already initialised on this thread) must be balanced as well.
    oleInitialised_ = SUCCEEDED(OleInitialize(nullptr));
}

CWin32Backend::~CWin32Backend() {
    for (const auto& [id, callback] : timers_) KillTimer(messageWindow_, static_cast<UINT_PTR>(id));
    timers_.clear();
    if (messageWindow_) DestroyWindow(messageWindow_);
    // A quit meant for this loop that it never ran must not end the next backend's on this
    // thread.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (oleInitialised_) OleUninitialize();
}

std::unique_ptr<IWindowBackend> CWin32Backend::CreateWindow(IWindowEvents& events,
                                                            const WindowStyle& style) {
    auto window = std::make_unique<CWin32Window>(events, style);
    if (!window->IsValid()) return nullptr;
    return window;
}

void CWin32Backend::OnMessageWindow(unsigned message, uintptr_t wParam) {
    if (message == kWakeMessage) {
        // Cleared first: a post made while dispatching wakes the loop once more.
        wakePending_ = false;
        CWindowRegistry::Instance().DispatchPosted();
        return;
    }
    auto it = timers_.find(wParam);
    if (it == timers_.end()) return;
    // A copy: the callback may stop its own timer.
    TimerCallback callback = it->second;
    callback();
}

bool CWin32Backend::PumpOne(int& quitCode) {
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
        quitCode = static_cast<int>(msg.wParam);
        return false;
    }
    if (got < 0) {
        quitCode = -1;
        return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

int CWin32Backend::Run() {
    int code = 0;
    while (PumpOne(code)) {
    }
    return code;
}

void CWin32Backend::Quit(int code) {
    PostQuitMessage(code);
}

void CWin32Backend::RunModal(const std::function<bool()>& done) {
    int code = 0;
    while (!done()) {
        if (!PumpOne(code)) {
            // The program is ending under the box: the outer loop must see the quit too.
            PostQuitMessage(code);
            return;
        }
    }
}

void CWin32Backend::Wake() {
    // PostMessageW may be called from any thread and never blocks; one wake in flight is enough.
    if (!wakePending_.exchange(true)) PostMessageW(messageWindow_, kWakeMessage, 0, 0);
}

uint64_t CWin32Backend::StartTimer(uint32_t intervalMs, TimerCallback callback) {
    uint64_t id = nextTimer_++;
    if (!SetTimer(messageWindow_, static_cast<UINT_PTR>(id), intervalMs ? intervalMs : 1, nullptr))
        return 0;
    timers_[id] = std::move(callback);
    return id;
}

void CWin32Backend::StopTimer(uint64_t timer) {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    KillTimer(messageWindow_, static_cast<UINT_PTR>(timer));
    timers_.erase(it);
}

namespace {

// The folder the chooser opens on: the one asked for, or the nearest one above it that exists
// (a proposed install folder often does not yet).
std::wstring ExistingFolderAtOrAbove(std::wstring folder) {
    while (!folder.empty()) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return folder;
        while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
            folder.pop_back();
        const size_t cut = folder.find_last_of(L"\\/");
        if (cut == std::wstring::npos) return {};
        // "C:\x" goes up to "C:\", whose separator names the drive's root.
        folder.resize(cut > 0 && folder[cut - 1] == L':' ? cut + 1 : cut);
    }
    return {};
}

struct ChooserStart {
    HWND owner = nullptr;
    std::wstring folder;
};

// The chooser opens where the system puts it; centred on its owner (within the owner's
// monitor) it is on the owner's monitor, whose scale a per-monitor aware dialog then takes.
void CentreOnOwner(HWND chooser, HWND owner) {
    RECT o, c;
    if (!owner || !GetWindowRect(owner, &o) || !GetWindowRect(chooser, &c)) return;
    const int w = c.right - c.left, h = c.bottom - c.top;
    int x = o.left + (o.right - o.left - w) / 2;
    int y = o.top + (o.bottom - o.top - h) / 2;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        x = std::max<int>(work.left, std::min<int>(x, work.right - w));
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
    }
    SetWindowPos(chooser, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CALLBACK OnChooserEvent(HWND chooser, UINT event, LPARAM, LPARAM data) {
    const auto* start = reinterpret_cast<const ChooserStart*>(data);
    if (event != BFFM_INITIALIZED || !start) return 0;
    CentreOnOwner(chooser, start->owner);
    if (!start->folder.empty())
        SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE,
                     reinterpret_cast<LPARAM>(start->folder.c_str()));
    return 0;
}

}  // namespace

std::optional<std::u16string> CWin32Backend::BrowseForFolder(IWindowBackend* owner,
                                                             const std::u16string& title,
                                                             const std::u16string& initial) {
    auto* native = dynamic_cast<CWin32Window*>(owner);
    std::wstring wideTitle(title.begin(), title.end());
    const std::wstring start =
        ExistingFolderAtOrAbove(std::wstring(initial.begin(), initial.end()));
    // The tree starts at the computer's drives, not at the desktop's links and libraries.
    PIDLIST_ABSOLUTE drives = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives))) drives = nullptr;
    BROWSEINFOW info{};
    info.hwndOwner = native ? native->Native() : nullptr;
    info.pidlRoot = drives;
    info.lpszTitle = wideTitle.c_str();
    // The resizable dialog with a path box to type into, no browsing into the network's domain,
    // and only folders that have a file-system path: 0x53.
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_DONTGOBELOWDOMAIN | BIF_RETURNONLYFSDIRS;
    ChooserStart chooserStart{info.hwndOwner, start};
    info.lpfn = OnChooserEvent;
    info.lParam = reinterpret_cast<LPARAM>(&chooserStart);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (drives) CoTaskMemFree(drives);
    if (!chosen) return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    BOOL ok = SHGetPathFromIDListW(chosen, path);
    CoTaskMemFree(chosen);
    if (!ok || !path[0]) return std::nullopt;
    return std::u16string(path, path + wcslen(path));
}

std::u16string CWin32Backend::ReadClipboard() {
    std::u16string text;
    if (!OpenClipboard(messageWindow_)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const char16_t*>(GlobalLock(data))) {
            // Bounded by the block's size: clipboard data from another program may lack its NUL.
            size_t limit = GlobalSize(data) / sizeof(char16_t);
            size_t n = 0;
            while (n < limit && chars[n]) ++n;
            text.assign(chars, n);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void CWin32Backend::WriteClipboard(const std::u16string& text) {
    if (!OpenClipboard(messageWindow_)) return;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (block) {
        auto* chars = static_cast<char16_t*>(GlobalLock(block));
        std::copy(text.begin(), text.end(), chars);
        chars[text.size()] = 0;
        GlobalUnlock(block);
        // The clipboard owns the block once it is set.
        if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    }
    CloseClipboard();
}

}  // namespace toolkit
