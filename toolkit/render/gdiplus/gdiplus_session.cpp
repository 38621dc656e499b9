/*
 * Starts GDI+ on first demand and converts paths for its W functions.
 */
#include "toolkit/render/gdiplus/gdiplus_session.h"

#include "platform/text.h"
#include "toolkit/render/gdiplus/gdiplus_headers.h"

namespace toolkit::win {

// The static's initializer runs once, so a failed start is not retried: later calls return false
// too.
bool EnsureGdiplus() {
    static const bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    return started;
}

std::wstring WidePath(const std::string& utf8) {
    std::u16string wide = platform::Utf8ToUtf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

}  // namespace toolkit::win
