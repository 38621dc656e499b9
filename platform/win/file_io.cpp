#include "platform/file_io.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include <vector>

#include "platform/win/wide.h"

namespace platform {
namespace {

// A read-only entry cannot be deleted until the attribute is cleared.
void MakeDeletable(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
}

// Removes one entry that is not a real folder: a file, or a link or junction to anything,
// which goes as the link itself and never touches what it points at.
bool RemoveEntry(const std::wstring& path, DWORD attributes) {
    MakeDeletable(path, attributes);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(path.c_str()) != 0;
    return ::DeleteFileW(path.c_str()) != 0;
}

void EmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    struct Entry {
        std::wstring name;
        DWORD attributes;
    };
    // Deleting while listing may make the listing skip entries, so the names are taken first.
    std::vector<Entry> entries;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back({name, found.dwFileAttributes});
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    for (const Entry& e : entries) {
        const std::wstring path = folder + L"\\" + e.name;
        const bool realFolder = (e.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                !(e.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (realFolder) {
            EmptyFolder(path);
            MakeDeletable(path, e.attributes);
            ::RemoveDirectoryW(path.c_str());
        } else {
            RemoveEntry(path, e.attributes);
        }
    }
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// True when a part of the path is longer than any file system here keeps a name (255 units):
// nothing can be there, but that is an unusable name, not a deleted folder. Windows says so
// itself; Wine answers "not found".
bool HasOverlongName(const std::wstring& path) {
    size_t length = 0;
    for (const wchar_t c : path) {
        length = (c == L'\\' || c == L'/') ? 0 : length + 1;
        if (length > 255) return true;
    }
    return false;
}

}  // namespace

bool IsFolder(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(win::Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFolderTree(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring wide = WithoutTrailingSeparators(win::Wide(path));
    if (HasOverlongName(wide)) return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return RemoveEntry(wide, attributes);
    }
    EmptyFolder(wide);
    MakeDeletable(wide, attributes);
    return ::RemoveDirectoryW(wide.c_str()) != 0;
}

bool RemoveEmptyFolder(const std::string& path) {
    return !path.empty() && ::RemoveDirectoryW(win::Wide(path).c_str()) != 0;
}

bool WriteFileReplacing(const std::string& path, const std::string& content, unsigned /*mode*/) {
    if (path.empty() || path.back() == '/' || path.back() == '\\') return false;
    const std::wstring target = win::Wide(path);
    // A fresh name beside the target: CREATE_NEW never opens (or follows) anything already there.
    std::wstring temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(::GetTickCount() + attempt) + L".tmp";
        created = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    win::Handle file(created);
    if (!file.Valid()) return false;
    bool ok = true;
    const char* p = content.data();
    size_t left = content.size();
    while (ok && left > 0) {
        const DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        ok = ::WriteFile(file.Get(), p, chunk, &written, nullptr) && written == chunk;
        p += written;
        left -= written;
    }
    ok = ok && ::FlushFileBuffers(file.Get());
    ok = (::CloseHandle(file.Release()) != 0) && ok;
    // MoveFileExW replaces a link at the target as a name; it does not write through it.
    if (ok && ::MoveFileExW(temp.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    ::DeleteFileW(temp.c_str());
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    if (path.empty()) return false;
    win::Handle file(::CreateFileW(win::Wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
    content.clear();
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr)) return false;
        if (n == 0) return true;
        content.append(buffer, n);
    }
}

bool SetCurrentFolder(const std::string& path) {
    return !path.empty() && ::SetCurrentDirectoryW(win::Wide(path).c_str()) != 0;
}

bool CanCreateFilesIn(const std::string& path) {
    if (!IsFolder(path)) return false;
    // A file made and removed again: read-only media, permissions and access rules all count.
    const std::wstring probe = win::Wide(path) + L"\\.kelvane-probe-" +
                               std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(::GetTickCount());
    HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::string AbsolutePath(const std::string& path) {
    const std::wstring wide = win::Wide(path);
    const bool driveAbsolute =
        wide.size() >= 3 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/');
    const bool unc = wide.size() >= 2 && (wide[0] == L'\\' || wide[0] == L'/') &&
                     (wide[1] == L'\\' || wide[1] == L'/');
    // The folder goes on to Windows programs, the registry and shortcuts, which may split a path
    // at "\\" alone.
    if (driveAbsolute || unc) {
        std::string native = path;
        for (char& c : native) c = c == '/' ? '\\' : c;
        return native;
    }
    // Relative to the working folder, or to the working drive ("\x", "C:x"): the system's own
    // rules complete those.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetFullPathNameW(wide.empty() ? L"." : wide.c_str(),
                               static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return {};
        if (n < buffer.size()) return win::Narrow(std::wstring_view(buffer.data(), n));
        buffer.resize(n);
    }
}

}  // namespace platform
