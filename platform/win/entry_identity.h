#pragma once
// EntryIdentity from what a handle tells of its file, for the Win32 units that make and remove
// entries.
#include "platform/made_entry.h"
#include "platform/win/wide.h"

namespace platform::win {

// From its parts: the volume's serial number, the entry's index on it, its attributes and its
// creation time (100 ns ticks), as the whole file information gives them.
inline EntryIdentity IdentityOf(DWORD volumeSerial, uint64_t index, DWORD attributes,
                                uint64_t creationTicks) {
    EntryIdentity identity;
    identity.device = volumeSerial;
    identity.index = index;
    // NTFS numbers a file anew whenever it reuses its record, but other systems' numbers (and
    // Wine's, which are the inode numbers below it) may come back: the creation time tells a
    // file of the same number from another. Not a folder's: Wine gives a folder the time of its
    // last change there, which every entry made or removed inside it moves.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        identity.bornNs = static_cast<int64_t>(creationTicks);
    return identity;
}

inline EntryIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return IdentityOf(info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      info.dwFileAttributes,
                      (static_cast<uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                          info.ftCreationTime.dwLowDateTime);
}

}  // namespace platform::win
