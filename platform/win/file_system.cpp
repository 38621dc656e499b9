/*
 * Answers questions about Windows paths, creates folder trees and reads files block by block. Each
 * function widens its path and goes to the Win32 calls, with no state kept between calls. Failure
 * comes back as false or nullopt; CreateFolderTree also gives the system's message and reports the
 * folders it made itself to the caller's journal.
 */
#include "platform/file_system.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include <memory>

#include "platform/made_entry.h"
#include "platform/system.h"
#include "platform/win/wide.h"

namespace platform {

// A link counts by itself, even when its target is gone. Any failed query reads as absent, also
// one refused for lack of rights.
bool PathExists(const std::string& path) {
    return !path.empty() &&
           ::GetFileAttributesW(win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows drops dots and spaces at the end of a name, so "a\b." would land on "a\b". Such a part
// makes the answer false, wherever in the path it stands.
bool PathReadsAsWritten(const std::string& path) {
    const std::wstring wide = win::Wide(path);
    size_t start = 0;
    while (start <= wide.size()) {
        size_t end = wide.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = wide.size();
        const std::wstring_view name(wide.data() + start, end - start);
        // Empty names come from doubled or closing separators; they and the two relative names are
        // left alone.
        if (name != L"." && name != L".." && !name.empty() &&
            (name.back() == L'.' || name.back() == L' ')) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool CreateFolderTree(const std::string& path, std::string& errorText, MadeEntryJournal* journal) {
    errorText.clear();
    if (path.empty()) {
        errorText = OsErrorText(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::wstring wide = win::Wide(path);
    // Walk from the start, creating each missing level. Drive roots ("C:\") and the server and
    // share of a UNC path ("\\server\share\") are never created, only passed.
    size_t pos = 0;
    // For "C:\a\b" the walk starts behind the colon and takes the levels "C:\a" and "C:\a\b".
    if (wide.size() >= 2 && wide[1] == L':') {
        pos = 2;
    } else if (wide.rfind(L"\\\\", 0) == 0) {
        // In "\\server\share\x" this finds the separator after the server, then the one after the
        // share, so the first level tried is the whole path down to x. Without anything below the
        // share the loop is skipped.
        pos = wide.find_first_of(L"\\/", 2);
        if (pos != std::wstring::npos) pos = wide.find_first_of(L"\\/", pos + 1);
        if (pos == std::wstring::npos) pos = wide.size();
    }
    while (pos < wide.size()) {
        size_t next = wide.find_first_of(L"\\/", pos + 1);
        if (next == std::wstring::npos) next = wide.size();
        const std::wstring level = wide.substr(0, next);
        pos = next;
        // A doubled or closing separator gives a level that ends in one, which the round before
        // has already dealt with.
        if (level.empty() || level.back() == L'\\' || level.back() == L'/' ||
            (level.size() == 2 && level[1] == L':')) {
            continue;
        }
        const DWORD attributes = ::GetFileAttributesW(level.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            errorText = OsErrorText(ERROR_DIRECTORY);
            return false;
        }
        if (!::CreateDirectoryW(level.c_str(), nullptr)) {
            // Someone else made the entry since the look above. It is not ours, so the journal
            // doesn't hear of it; should it be a file, a later level or the last check fails.
            if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
            errorText = OsErrorText(static_cast<int>(::GetLastError()));
            return false;
        }
        // Only folders created here are reported, parents before children. The identity lets a
        // later removal tell this folder from another that has taken its name.
        if (journal != nullptr) {
            const std::string made = win::Narrow(level);
            if (const std::optional<EntryIdentity> identity = IdentityOfEntry(made))
                journal->FolderMade(made, *identity);
        }
    }
    // The loop passes roots without a look, so for "D:\" this is the only check that the folder is
    // there.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return true;
    }
    errorText = OsErrorText(ERROR_DIRECTORY);
    return false;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() ||
        !::GetFileAttributesExW(win::Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        return std::nullopt;
    }
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301 bytes.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Stricter than RegularFileSize, as it also refuses every reparse point.
std::optional<uint64_t> PlainFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The attributes of a link are the link's own: it is not followed.
    if (path.empty() ||
        !::GetFileAttributesExW(win::Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return std::nullopt;
    }
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The open follows links, so the stamp is that of the target. Backup semantics let a folder be
// opened too.
std::optional<FileStamp> StampOfFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // No access asked for: the stamp needs only the file's information, and a file that others
    // hold open for writing still gives it.
    win::Handle file(::CreateFileW(win::Wide(path).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info)) return std::nullopt;
    FileStamp stamp;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // One tick after the start of 1970 is 116444736000000001, which becomes 100 ns. The
    // subtraction is signed, so earlier times come out negative.
    const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
    // 100 ns ticks since 1601 to nanoseconds since 1970.
    stamp.modifiedNs = (static_cast<int64_t>(ticks) - 116444736000000000LL) * 100;
    return stamp;
}

bool ReadFileBlocks(const std::string& path, size_t blockSize,
                    const std::function<bool(const unsigned char* data, size_t size)>& sink) {
    // A block size of 0 would read nothing, which the loop below takes for the end of the file.
    if (blockSize == 0 || path.empty()) return false;
    win::Handle file(::CreateFileW(win::Wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // Pipes and devices open by name as well; only files on a disk are read.
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    // ReadFile counts in 32 bits, so blocks are capped at 256 MiB; uncapped, a size of 4 GiB would
    // be cut to 0.
    const DWORD chunk = blockSize > 0x10000000u ? 0x10000000u : static_cast<DWORD>(blockSize);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer.get(), chunk, &got, nullptr)) return false;
        // Reading 0 bytes marks the end. An empty file therefore succeeds without a call to sink.
        if (got == 0) return true;
        // The buffer is reused for the next block, so sink must copy what it wants to keep. Its
        // false ends the reading and looks to the caller just like a read error.
        if (!sink(buffer.get(), got)) return false;
    }
}

}  // namespace platform
