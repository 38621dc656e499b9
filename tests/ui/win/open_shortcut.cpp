// clang-format off
#include "tests/ui/open_shortcut.h"

#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace ui_test {

std::string OpenShortcut(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return "<not loadable>";
    const std::wstring name = file.wstring();
    SHELLEXECUTEINFOW open{};
    open.cbSize = sizeof open;
    // NO_UI keeps an error box from holding up the test, and NOASYNC finishes the launch before
    // the call returns.
    open.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    open.lpVerb = L"open";
    open.lpFile = name.c_str();
    open.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&open)) {
        return "<launch failed: error " + std::to_string(::GetLastError()) + ">";
    }
    // Success can come without a process handle; closing one leaves the started program running.
    if (open.hProcess != nullptr) ::CloseHandle(open.hProcess);
    return {};
}

}  // namespace ui_test
