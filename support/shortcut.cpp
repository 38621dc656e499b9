#include "support/shortcut.h"

#include "platform/path_limits.h"
#include "platform/shell_folders.h"
#include "platform/shell_link.h"
#include "platform/text.h"

namespace {

// Separators and the drive colon would put the shortcut somewhere other than on the desktop.
bool IsPlainFileName(const std::u16string& name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\:") == std::u16string::npos &&
           name.find(u'\0') == std::u16string::npos;
}

}  // namespace

bool CreateDesktopShortcut(const std::u16string& target, const std::u16string& name,
                           const std::u16string& description, const std::u16string& arguments,
                           const std::u16string& icon) {
    if (!IsPlainFileName(name)) return false;
    // The desktop opens the shortcut from a folder of its own, and a target the system would
    // cut short names some other file or none: only a whole full path is written.
    const std::string target8 = platform::Utf16ToUtf8(target);
    if (!platform::IsFullPath(target8) || !platform::PathFitsSystemLimits(target8)) return false;
    const std::u16string desktop =
        platform::GetSpecialFolderPath(platform::CSIDL_COMMON_DESKTOPDIRECTORY);
    if (desktop.empty()) return false;
    return platform::CreateShellLink(desktop, name, target, description, arguments, icon);
}

bool RemoveDesktopShortcut(const std::u16string& name) {
    if (!IsPlainFileName(name)) return false;
    const std::u16string desktop =
        platform::GetSpecialFolderPath(platform::CSIDL_COMMON_DESKTOPDIRECTORY);
    if (desktop.empty()) return false;
    return platform::RemoveShellLink(desktop, name);
}
