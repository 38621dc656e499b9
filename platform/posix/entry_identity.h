#pragma once
// EntryIdentity as statx tells it, for the POSIX units that make and remove entries.
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "platform/made_entry.h"

namespace platform::posix {

// The entry named by path relative to folder (AT_FDCWD for the working folder), or the open
// entry itself with AT_EMPTY_PATH and an empty path. Links are never followed. The birth time
// counts only where the file system keeps one.
inline std::optional<EntryIdentity> IdentityAt(int folder, const char* path, int flags,
                                               struct statx* details = nullptr) {
    struct statx info {};
    if (::statx(folder, path, flags | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &info) != 0) {
        return std::nullopt;
    }
    if (details != nullptr) *details = info;
    EntryIdentity identity;
    identity.device = (static_cast<uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
    identity.index = info.stx_ino;
    if (info.stx_mask & STATX_BTIME) {
        identity.bornNs = static_cast<int64_t>(info.stx_btime.tv_sec) * 1000000000 +
                          static_cast<int64_t>(info.stx_btime.tv_nsec);
    }
    return identity;
}

inline std::optional<EntryIdentity> IdentityOfOpen(int fd) {
    return IdentityAt(fd, "", AT_EMPTY_PATH);
}

}  // namespace platform::posix
