// The all-users desktop, where the shortcut code writes on Windows.
// clang-format off
#include "tests/support/test_desktop.h"

#include <windows.h>
#include <shlobj.h>
// clang-format on

namespace support_test {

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

}  // namespace support_test
