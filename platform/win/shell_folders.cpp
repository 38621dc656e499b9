#include "platform/shell_folders.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <shlobj.h>
// clang-format on

namespace platform {

std::u16string GetSpecialFolderPath(int csidl) {
    if (csidl != 0x19) return {};  // the all-users desktop, the only folder asked for
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return win::Utf16(path);
}

}  // namespace platform
