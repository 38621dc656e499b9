#include "toolkit/backend/win32/win32_window.h"

#include <algorithm>
#include <cstring>

#include "toolkit/backend/win32/win32_backend.h"
#include "toolkit/base/display_scale.h"
// Last: the macros of the Windows headers must not reach the toolkit's own.
#include "toolkit/base/win/windows_headers.h"

namespace toolkit {
namespace {

// Private message a window posts itself when its frame changed: several changes in one pass
// of the loop become one frame.
constexpr UINT kPresentMessage = WM_APP + 2;
// Sent to a per-monitor aware window when it moves to a monitor of another scale.
constexpr UINT kDpiChangedMessage = 0x02E0;

// Pixel size of an icon image: a PNG's header, or the DIB header of an icon resource.
int IconImageSize(const std::string& bytes) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 24 && std::memcmp(bytes.data(), kPng, 8) == 0) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 16;
        return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    }
    if (bytes.size() >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, bytes.data(), sizeof(header));
        if (header.biSize >= sizeof(BITMAPINFOHEADER)) return header.biWidth;
    }
    return 0;
}

HICON MakeIcon(const std::string& bytes, int size) {
    if (bytes.empty() || size <= 0) return nullptr;
    // Takes both forms an icon image comes in: PNG, and the DIB of an icon resource.
    return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(bytes.data())),
                                    static_cast<DWORD>(bytes.size()), TRUE, 0x00030000, size, size,
                                    LR_DEFAULTCOLOR);
}

KeyEvent MapKey(WPARAM vk) {
    KeyEvent key;
    key.shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    key.control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (vk) {
        case VK_LEFT:
            key.key = Key::Left;
            break;
        case VK_RIGHT:
            key.key = Key::Right;
            break;
        case VK_HOME:
            key.key = Key::Home;
            break;
        case VK_END:
            key.key = Key::End;
            break;
        case VK_BACK:
            key.key = Key::Backspace;
            break;
        case VK_DELETE:
            key.key = Key::Delete;
            break;
        case VK_RETURN:
            key.key = Key::Enter;
            break;
        case VK_ESCAPE:
            key.key = Key::Escape;
            break;
        case VK_TAB:
            key.key = Key::Tab;
            break;
        case 'A':
            key.key = Key::A;
            break;
        case 'C':
            key.key = Key::C;
            break;
        case 'V':
            key.key = Key::V;
            break;
        case 'X':
            key.key = Key::X;
            break;
        default:
            key.key = Key::Other;
            break;
    }
    return key;
}

HCURSOR SystemCursor(CursorKind cursor) {
    return LoadCursorW(nullptr, cursor == CursorKind::Hand    ? IDC_HAND
                                : cursor == CursorKind::IBeam ? IDC_IBEAM
                                                              : IDC_ARROW);
}

Point PointFrom(LPARAM lParam) {
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// The DPI of the window's monitor. GetDpiForWindow is Windows 10's; before it, and in a
// process the system does not treat as aware, the screen's DPI is what the window gets.
UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi && hwnd)
        if (UINT dpi = getDpi(hwnd)) return dpi;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

std::u16string CompositionString(HIMC context, DWORD kind) {
    LONG bytes = ImmGetCompositionStringW(context, kind, nullptr, 0);
    if (bytes <= 0) return {};
    std::u16string text(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
    ImmGetCompositionStringW(context, kind, text.data(), static_cast<DWORD>(bytes));
    return text;
}

// Where a window of this rectangle goes to lie on the work area: moved as little as it takes.
// One larger than the work area keeps its top right on it, where the close button is, and
// its top, where it is dragged from.
POINT PlaceOnWorkArea(const RECT& window, const RECT& work) {
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    POINT to{window.left, window.top};
    if (width > work.right - work.left)
        to.x = work.right - width;
    else
        to.x = std::clamp(to.x, work.left, work.right - width);
    if (height > work.bottom - work.top)
        to.y = work.top;
    else
        to.y = std::clamp(to.y, work.top, work.bottom - height);
    return to;
}

}  // namespace

CWin32Window::CWin32Window(IWindowEvents& events, const WindowStyle& style)
    : events_(events), style_(style) {
    // A pop-up without the system's frame; the system menu and minimise box keep the
    // taskbar's close and minimise (and Alt+F4) working.
    DWORD windowStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    DWORD exStyle = style.toolWindow ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (style.translucent) exStyle |= WS_EX_LAYERED;
    std::wstring title(style.title.begin(), style.title.end());
    hwnd_ = CreateWindowExW(exStyle, CWin32Backend::WindowClassName(), title.c_str(), windowStyle,
                            CW_USEDEFAULT, CW_USEDEFAULT, style.size.width, style.size.height,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) return;
    // The monitor's scale is known once the window exists; the window takes the device size
    // of its layout at it.
    scale_ = ScaleFromDpi(static_cast<int>(WindowDpi(hwnd_)));
    const Size device = DeviceSize();
    SetWindowPos(hwnd_, nullptr, 0, 0, device.width, device.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    memoryDc_ = CreateCompatibleDC(nullptr);
    MakeFrameBits();

    // The largest image is the big icon, the smallest the small one.
    const std::string* big = nullptr;
    const std::string* small = nullptr;
    int bigSize = 0, smallSize = 0;
    for (const auto& image : style.iconPngs) {
        int size = IconImageSize(image);
        if (size <= 0) continue;
        if (!big || size > bigSize) big = &image, bigSize = size;
        if (!small || size < smallSize) small = &image, smallSize = size;
    }
    if (big) bigIcon_ = MakeIcon(*big, bigSize);
    if (small) smallIcon_ = MakeIcon(*small, smallSize);
    if (bigIcon_) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    if (smallIcon_)
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    // No input method until an edit takes the focus.
    ImmAssociateContextEx(hwnd_, nullptr, 0);
}

Size CWin32Window::DeviceSize() const {
    return ToDevice(style_.size, scale_);
}

void CWin32Window::MakeFrameBits() {
    if (!memoryDc_) return;
    if (dib_) {
        SelectObject(memoryDc_, oldBitmap_);
        DeleteObject(dib_);
        dib_ = nullptr;
        dibBits_ = nullptr;
    }
    // The frame's bits live in a top-down 32-bit DIB that both ways of presenting read.
    const Size device = DeviceSize();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = device.width;
    info.bmiHeader.biHeight = -device.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dib_ = CreateDIBSection(memoryDc_, &info, DIB_RGB_COLORS, &dibBits_, nullptr, 0);
    if (dib_) oldBitmap_ = static_cast<HBITMAP>(SelectObject(memoryDc_, dib_));
}

void CWin32Window::ApplyScale(double scale) {
    scale = SaneScale(scale);
    if (!hwnd_ || scale == scale_) return;
    scale_ = scale;
    MakeFrameBits();
    const Size device = DeviceSize();
    SetWindowPos(hwnd_, nullptr, 0, 0, device.width, device.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    events_.OnScaleChanged(scale_);
    // The whole new frame goes to the system, as for a window just shown.
    dirty_ = {0, 0, device.width, device.height};
    if (IsWindowVisible(hwnd_)) PresentFrame();
}

CWin32Window::~CWin32Window() {
    if (hwnd_) {
        HWND hwnd = hwnd_;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        DestroyWindow(hwnd);
    }
    if (memoryDc_) {
        if (oldBitmap_) SelectObject(memoryDc_, oldBitmap_);
        DeleteDC(memoryDc_);
    }
    if (dib_) DeleteObject(dib_);
    if (bigIcon_) DestroyIcon(bigIcon_);
    if (smallIcon_) DestroyIcon(smallIcon_);
}

void CWin32Window::SetOwner(IWindowBackend* owner) {
    auto* o = dynamic_cast<CWin32Window*>(owner);
    // For a top-level window this slot is its owner: it stays above the owner, leaves the
    // taskbar to it and is minimised with it.
    SetWindowLongPtrW(hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(o ? o->hwnd_ : nullptr));
    // A box opens over its owner, so it takes the scale of the owner's monitor from the start;
    // should it later land on another monitor, WM_DPICHANGED follows.
    if (o && o->hwnd_) ApplyScale(o->scale_);
}

void CWin32Window::PresentFrame() {
    presentPending_ = false;
    if (!hwnd_ || !dibBits_) return;
    const PixelImage& frame = events_.RenderFrame();
    const Size device = DeviceSize();
    if (frame.width != device.width || frame.height != device.height) return;
    // Only what changed is copied and handed over: a progress tick changes a few texts, and
    // the system's work for a layered window grows with the area it is given.
    const Rect whole{0, 0, frame.width, frame.height};
    const Rect dirty = framesShown_ == 0 ? whole : dirty_.Intersect(whole);
    dirty_ = {};
    if (dirty.IsEmpty()) return;
    // Premultiplied ARGB in native order is the layout UpdateLayeredWindow wants.
    for (int y = dirty.top; y < dirty.bottom; ++y) {
        const size_t at = static_cast<size_t>(y) * frame.width + dirty.left;
        std::memcpy(static_cast<uint32_t*>(dibBits_) + at, frame.pixels.data() + at,
                    static_cast<size_t>(dirty.Width()) * sizeof(uint32_t));
    }
    GdiFlush();
    if (style_.translucent) {
        SIZE size{frame.width, frame.height};
        POINT source{0, 0};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        RECT changed{dirty.left, dirty.top, dirty.right, dirty.bottom};
        UPDATELAYEREDWINDOWINFO info{};
        info.cbSize = sizeof(info);
        info.psize = &size;
        info.hdcSrc = memoryDc_;
        info.pptSrc = &source;
        info.pblend = &blend;
        info.dwFlags = ULW_ALPHA;
        info.prcDirty = &changed;
        UpdateLayeredWindowIndirect(hwnd_, &info);
    } else {
        HDC dc = GetDC(hwnd_);
        BitBlt(dc, 0, 0, frame.width, frame.height, memoryDc_, 0, 0, SRCCOPY);
        ReleaseDC(hwnd_, dc);
    }
    ++framesShown_;
}

void CWin32Window::Show(bool activate) {
    if (!hwnd_) return;
    // A layered window shows nothing until it has been given a frame; a shown window gets all
    // of it, whatever happened while it was hidden.
    dirty_ = {0, 0, DeviceSize().width, DeviceSize().height};
    PresentFrame();
    if (activate) {
        ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOWNORMAL);
        SetForegroundWindow(hwnd_);
        SetActiveWindow(hwnd_);
    } else {
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    }
}

void CWin32Window::BringToFront() {
    if (!hwnd_ || !IsWindowVisible(hwnd_)) return;
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    // In and out of the topmost band: above every other program's window even where the
    // foreground is not granted (or, as under Wine without a window manager, the system
    // already counts this window as the foreground one and does nothing).
    const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, keep);
    SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
    // Granted when the program that asked (the second start) allowed this process the
    // foreground; otherwise the system flashes the taskbar button instead.
    SetForegroundWindow(hwnd_);
}

std::optional<uint32_t> CWin32Window::InputClockNow() {
    // The clock GetMessageTime reads.
    return static_cast<uint32_t>(GetTickCount());
}

void CWin32Window::Hide() {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

void CWin32Window::Minimize() {
    if (hwnd_) ShowWindow(hwnd_, SW_MINIMIZE);
}

bool CWin32Window::IsVisible() const {
    return hwnd_ && IsWindowVisible(hwnd_);
}

bool CWin32Window::IsActive() const {
    return hwnd_ && GetActiveWindow() == hwnd_;
}

void CWin32Window::Move(Point topLeft) {
    if (hwnd_)
        SetWindowPos(hwnd_, nullptr, topLeft.x, topLeft.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Point CWin32Window::Position() const {
    RECT r{};
    if (hwnd_) GetWindowRect(hwnd_, &r);
    return {r.left, r.top};
}

void CWin32Window::CenterOn(IWindowBackend* reference) {
    if (!hwnd_) return;
    const Size size = DeviceSize();
    RECT area{0, 0, size.width, size.height};
    if (auto* ref = dynamic_cast<CWin32Window*>(reference); ref && ref->hwnd_) {
        GetWindowRect(ref->hwnd_, &area);
    } else {
        // The work area of the monitor nearest to the window.
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor))
            area = monitor.rcWork;
    }
    Move({area.left + (area.right - area.left - size.width) / 2,
          area.top + (area.bottom - area.top - size.height) / 2});
}

void CWin32Window::KeepOnWorkArea() {
    // A minimised window has no place on the screen until it is restored.
    if (!hwnd_ || IsIconic(hwnd_)) return;
    RECT window{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetWindowRect(hwnd_, &window) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const POINT to = PlaceOnWorkArea(window, monitor.rcWork);
    if (to.x != window.left || to.y != window.top) Move({to.x, to.y});
}

void CWin32Window::Invalidate(const Rect& area) {
    dirty_ = dirty_.Union(ToDeviceCovering(area, scale_));
    if (!hwnd_ || presentPending_) return;
    presentPending_ = PostMessageW(hwnd_, kPresentMessage, 0, 0) != FALSE;
}

void CWin32Window::SetCursor(CursorKind cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    POINT p;
    // Changed under a still pointer: show the new shape now, not at the next move.
    if (GetCursorPos(&p) && WindowFromPoint(p) == hwnd_) ::SetCursor(SystemCursor(cursor));
}

void CWin32Window::BeginMove(Point) {
    if (!pointerDown_ || !hwnd_) return;
    pointerDown_ = false;
    // The system's own move loop, as a press on a frame's caption starts it; it returns once
    // the button is released.
    ReleaseCapture();
    POINT p;
    GetCursorPos(&p);
    SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
}

void CWin32Window::SetInputEnabled(bool enabled) {
    // The system's own disabling: no pointer, keyboard or activation reaches the window, and
    // the taskbar's close goes nowhere, as for any window under a modal box.
    if (hwnd_) EnableWindow(hwnd_, enabled);
}

void CWin32Window::PlaceInputMethod() {
    HIMC context = ImmGetContext(hwnd_);
    if (!context) return;
    // The composition and candidate windows open at the caret, over the edit's own line.
    COMPOSITIONFORM composition{};
    composition.dwStyle = CFS_POINT | CFS_FORCE_POSITION;
    const Rect caret = ToDevice(caret_, scale_);
    composition.ptCurrentPos = {caret.left, caret.top};
    ImmSetCompositionWindow(context, &composition);
    CANDIDATEFORM candidate{};
    candidate.dwIndex = 0;
    candidate.dwStyle = CFS_CANDIDATEPOS;
    candidate.ptCurrentPos = {caret.left, caret.bottom};
    ImmSetCandidateWindow(context, &candidate);
    ImmReleaseContext(hwnd_, context);
}

void CWin32Window::SetTextInput(bool active, const Rect& caret) {
    if (!hwnd_) return;
    caret_ = caret;
    if (active) {
        if (!textInput_) ImmAssociateContextEx(hwnd_, nullptr, IACE_DEFAULT);
        PlaceInputMethod();
    } else if (textInput_) {
        if (HIMC context = ImmGetContext(hwnd_)) {
            ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
            ImmReleaseContext(hwnd_, context);
        }
        ImmAssociateContextEx(hwnd_, nullptr, 0);
    }
    textInput_ = active;
}

void CWin32Window::HandleComposition(intptr_t lParam) {
    HIMC context = ImmGetContext(hwnd_);
    if (!context) return;
    if (lParam & GCS_RESULTSTR) {
        std::u16string result = CompositionString(context, GCS_RESULTSTR);
        events_.OnPreeditText(u"", 0);
        if (!result.empty()) events_.OnCommitText(result);
    }
    if (lParam & GCS_COMPSTR) {
        std::u16string preedit = CompositionString(context, GCS_COMPSTR);
        int cursor = static_cast<int>(preedit.size());
        if (lParam & GCS_CURSORPOS) {
            LONG pos = ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
            if (pos >= 0 && pos <= cursor) cursor = static_cast<int>(pos);
        }
        events_.OnPreeditText(preedit, cursor);
    }
    ImmReleaseContext(hwnd_, context);
}

intptr_t CWin32Window::HandleMessage(HWND hwnd, unsigned message, uintptr_t wParam,
                                     intptr_t lParam) {
    switch (message) {
        case kPresentMessage:
            PresentFrame();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            if (!style_.translucent && memoryDc_) {
                dirty_ = {0, 0, DeviceSize().width, DeviceSize().height};
                PresentFrame();
            }
            (void)dc;
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEMOVE:
            if (!trackingLeave_) {
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
                trackingLeave_ = TrackMouseEvent(&track) != FALSE;
            }
            events_.OnPointerMove(ToLogical(PointFrom(lParam), scale_));
            return 0;
        case WM_MOUSELEAVE:
            trackingLeave_ = false;
            events_.OnPointerLeave();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // A double click is a second press to the controls.
            pointerDown_ = true;
            pressTime_ = static_cast<uint32_t>(GetMessageTime());
            SetCapture(hwnd);
            events_.OnPointerDown(ToLogical(PointFrom(lParam), scale_));
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == hwnd) ReleaseCapture();
            pointerDown_ = false;
            events_.OnPointerUp(ToLogical(PointFrom(lParam), scale_));
            return 0;
        case WM_CAPTURECHANGED:
            pointerDown_ = false;
            return 0;
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) {
                ::SetCursor(SystemCursor(cursor_));
                return TRUE;
            }
            break;
        case WM_KEYDOWN:
            events_.OnKeyDown(MapKey(wParam));
            return 0;
        case WM_CHAR: {
            char16_t unit = static_cast<char16_t>(wParam);
            // Control characters come with the keys above; Ctrl+letter gives them too.
            bool control = (GetKeyState(VK_CONTROL) & 0x8000) && !(GetKeyState(VK_MENU) & 0x8000);
            if (unit < 0x20 || unit == 0x7F || control) return 0;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                highSurrogate_ = unit;
                return 0;
            }
            std::u16string text;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (!highSurrogate_) return 0;
                text = {highSurrogate_, unit};
            } else {
                text = {unit};
            }
            highSurrogate_ = 0;
            events_.OnCommitText(text);
            return 0;
        }
        case WM_IME_SETCONTEXT:
            // The edit draws the composition itself, inline at the caret.
            lParam &= ~static_cast<intptr_t>(ISC_SHOWUICOMPOSITIONWINDOW);
            break;
        case WM_IME_STARTCOMPOSITION:
            PlaceInputMethod();
            return 0;
        case WM_IME_COMPOSITION:
            HandleComposition(lParam);
            return 0;
        case WM_IME_ENDCOMPOSITION:
            events_.OnPreeditText(u"", 0);
            return 0;
        case WM_SETFOCUS:
            events_.OnFocusChanged(true);
            return 0;
        case WM_KILLFOCUS:
            events_.OnFocusChanged(false);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are the system's own.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                events_.OnCloseRequest();
                return 0;
            }
            break;
        case WM_CLOSE:
            events_.OnCloseMessage();
            return 0;
        case WM_DISPLAYCHANGE:
            // A smaller screen (another resolution, a monitor unplugged) would leave the
            // window, and its close and install buttons, where nobody can reach them.
            KeepOnWorkArea();
            break;
        case WM_SETTINGCHANGE:
            if (wParam == SPI_SETWORKAREA) KeepOnWorkArea();  // the taskbar moved or grew
            break;
        case kDpiChangedMessage: {
            // Moved to a monitor of another scale: drawn again at it, where the system
            // suggests. The size is the layout's at the new scale, not the suggestion's, which
            // scales whatever size the window had.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            ApplyScale(ScaleFromDpi(LOWORD(wParam)));
            if (suggested)
                SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_NCDESTROY:
            hwnd_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace toolkit
