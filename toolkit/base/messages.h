#pragma once
// Window messages and their parameters. The numeric values are the ones Windows uses, so a
// controller written against those messages reads the same here.
#include <cstdint>

namespace toolkit {

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

// Opaque name of a live host window. Handles are never reused, so a stale one never names a
// window created later.
struct WindowHandleTag;
using WindowHandle = WindowHandleTag*;

inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;
// The toolkit's own: brings the window to the front (posted from any thread, such as one that
// hears another start of the program).
inline constexpr uint32_t WM_BRINGTOFRONT = WM_APP + 0x7F01;

// System commands (wParam of WM_SYSCOMMAND). The window manager's close request arrives as
// SC_CLOSE.
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_RESTORE = 0xF120;

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNOACTIVATE = 4;

// Command ids with a fixed meaning in dialogs.
inline constexpr uint32_t IDOK = 1;
inline constexpr uint32_t IDCANCEL = 2;

// WM_COMMAND carries the whole control id in wParam: the named ids run past 16 bits.
inline constexpr WParam MakeCommandWParam(uint32_t id) {
    return static_cast<WParam>(id);
}
inline constexpr uint32_t CommandId(WParam wp) {
    return static_cast<uint32_t>(wp & 0xFFFFFFFFu);
}

}  // namespace toolkit
