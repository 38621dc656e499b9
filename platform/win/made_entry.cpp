#include "platform/made_entry.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include "platform/win/entry_identity.h"

namespace platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entry at path itself, never what a link or junction there points at.
win::Handle OpenEntry(const std::string& path, DWORD access, BY_HANDLE_FILE_INFORMATION& info) {
    if (path.empty()) return win::Handle();
    win::Handle entry(
        ::CreateFileW(win::Wide(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry.Valid() || ::GetFileType(entry.Get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(entry.Get(), &info)) {
        return win::Handle();
    }
    return entry;
}

// Through the handle: whatever the name meanwhile leads to, only this entry goes. A folder that
// is not empty refuses.
bool DeleteThroughHandle(const win::Handle& entry) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(entry.Get(), FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

}  // namespace

std::optional<EntryIdentity> IdentityOfEntry(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    const win::Handle entry = OpenEntry(path, FILE_READ_ATTRIBUTES, info);
    if (!entry.Valid()) return std::nullopt;
    return win::IdentityOf(info);
}

bool RemoveMadeFile(const std::string& path, const EntryIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    // A program holding the file open without sharing its deletion keeps it: it is in use.
    const win::Handle file = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES, info);
    if (!file.Valid() ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) ||
        info.nNumberOfLinks != 1 || !(win::IdentityOf(info) == identity)) {
        return false;
    }
    return DeleteThroughHandle(file);
}

bool RemoveMadeFolder(const std::string& path, const EntryIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    const win::Handle folder = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES, info);
    if (!folder.Valid() || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(win::IdentityOf(info) == identity)) {
        return false;
    }
    return DeleteThroughHandle(folder);
}

}  // namespace platform
