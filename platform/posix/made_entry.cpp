#include "platform/made_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/entry_identity.h"

namespace platform {

std::optional<EntryIdentity> IdentityOfEntry(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return posix::IdentityAt(AT_FDCWD, path.c_str(), 0);
}

bool RemoveMadeFile(const std::string& path, const EntryIdentity& identity) {
    struct statx info {};
    if (path.empty() || posix::IdentityAt(AT_FDCWD, path.c_str(), 0, &info) != identity)
        return false;
    // Without any write permission the file reads as one its owner wants kept, as on Windows,
    // where such a file cannot be deleted at all.
    if (!S_ISREG(info.stx_mode) || info.stx_nlink != 1 || (info.stx_mode & 0222) == 0) return false;
    return ::unlink(path.c_str()) == 0;
}

bool RemoveMadeFolder(const std::string& path, const EntryIdentity& identity) {
    struct statx info {};
    if (path.empty() || posix::IdentityAt(AT_FDCWD, path.c_str(), 0, &info) != identity)
        return false;
    // rmdir removes only an empty folder and never follows a link at the name.
    return S_ISDIR(info.stx_mode) && ::rmdir(path.c_str()) == 0;
}

}  // namespace platform
