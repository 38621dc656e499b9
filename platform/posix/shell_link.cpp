/*
 * Creates and removes desktop shortcuts as .desktop files; both functions build the path from
 * folder and name in the same way, so a link is found again only with the same pair.
 */
#include "platform/shell_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/desktop_entry.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace platform {

bool CreateShellLink(const std::u16string& folder, const std::u16string& name,
                     const std::u16string& target, const std::u16string& description,
                     const std::u16string& arguments, const std::u16string& icon) {
    const std::string path = Utf16ToUtf8(folder + u"/" + name + u".desktop");
    // The execute bits matter because some desktops start only launchers that have them.
    return WriteFileReplacing(path, MakeDesktopEntry(target, name, description, arguments, icon),
                              0755);
}

bool RemoveShellLink(const std::u16string& folder, const std::u16string& name) {
    const std::string path = Utf16ToUtf8(folder + u"/" + name + u".desktop");
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link with a missing target is still found and
    // removed. A link that is already gone counts as success.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISDIR(info.st_mode)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
