#include "platform/made_entry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool Same(const struct stat& info, const EntryIdentity& identity) {
    return static_cast<uint64_t>(info.st_dev) == identity.device &&
           static_cast<uint64_t>(info.st_ino) == identity.index;
}

}  // namespace

std::optional<EntryIdentity> IdentityOfEntry(const std::string& path) {
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return EntryIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool RemoveMadeFile(const std::string& path, const EntryIdentity& identity) {
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return false;
    // Without any write permission the file reads as one its owner wants kept, as on Windows,
    // where such a file cannot be deleted at all.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || (info.st_mode & 0222) == 0 ||
        !Same(info, identity)) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool RemoveMadeFolder(const std::string& path, const EntryIdentity& identity) {
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || !Same(info, identity)) return false;
    // rmdir removes only an empty folder and never follows a link at the name.
    return ::rmdir(path.c_str()) == 0;
}

}  // namespace platform
