// The all-users desktop, where the shortcut code writes on Windows; a shortcut is read back
// through IShellLinkW, as the shell reads it.
// clang-format off
#include "tests/support/test_desktop.h"

#include "tests/support/win/shell_link_fields.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

namespace support_test {
namespace {

std::string Utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string utf8(static_cast<size_t>(n - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

}  // namespace

struct TestDesktop::State {
    std::filesystem::path folder;
};

TestDesktop::TestDesktop() : state_(std::make_unique<State>()) {
    wchar_t desktop[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr,
                                     SHGFP_TYPE_CURRENT, desktop))) {
        state_->folder = desktop;
    }
}

TestDesktop::~TestDesktop() = default;

std::filesystem::path TestDesktop::Folder() const {
    return state_->folder;
}

std::filesystem::path TestDesktop::ShortcutFile(const std::string& name) const {
    return Folder() / std::filesystem::u8path(name + ".lnk");
}

std::string TestDesktop::ShortcutText(const std::string& name) const {
    const std::filesystem::path file = ShortcutFile(name);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    const LinkFields fields = LoadLink(file);
    if (!fields.loaded) return {};
    // The target as the item list names it, which is what the shell starts (Wine reads the
    // link's plain path back in the ANSI code page).
    const std::wstring& target = fields.itemPath.empty() ? fields.path : fields.itemPath;
    return "\nTarget=" + Utf8(target.c_str()) + "\n" +
           "\nArguments=" + Utf8(fields.arguments.c_str()) + "\n" +
           "\nFolder=" + Utf8(fields.folder.c_str()) + "\n";
}

std::vector<std::string> TestDesktop::StartLines(const std::string& program,
                                                 const std::string& arguments,
                                                 const std::string& folder) {
    return {"\nTarget=" + program + "\n", "\nArguments=" + arguments + "\n",
            "\nFolder=" + folder + "\n"};
}

}  // namespace support_test
