#pragma once
// EntryIdentity from what a handle tells of its file, for the Win32 units that make and remove
// entries.
#include "platform/made_entry.h"
#include "platform/win/wide.h"

namespace platform::win {

inline EntryIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    EntryIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // NTFS numbers a file anew whenever it reuses its record, but other systems' numbers (and
    // Wine's, which are the inode numbers below it) may come back: the creation time tells a
    // file of the same number from another. Not a folder's: Wine gives a folder the time of its
    // last change there, which every entry made or removed inside it moves.
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        identity.bornNs =
            static_cast<int64_t>((static_cast<uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                                 info.ftCreationTime.dwLowDateTime);
    }
    return identity;
}

}  // namespace platform::win
