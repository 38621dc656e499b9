#include "platform/binary_file.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <fcntl.h>
#include <io.h>
// clang-format on

namespace platform {

// Opened through CreateFileW rather than _wfopen so that a failure gives the system's own
// error code, which the callers turn into the system's message text.
std::FILE* OpenFileForWriting(const std::string& path, int* error) {
    HANDLE h = ::CreateFileW(win::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = static_cast<int>(::GetLastError());
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        if (error != nullptr) *error = ERROR_TOO_MANY_OPEN_FILES;
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
        if (error != nullptr) *error = ERROR_NOT_ENOUGH_MEMORY;
        ::_close(fd);
    }
    return file;
}

std::FILE* OpenFileForAppending(const std::string& path) {
    // Not inheritable (no security attributes asking for it), shared so others may read along.
    HANDLE h = ::CreateFileW(win::Wide(path).c_str(), GENERIC_READ | FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_RDWR);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "a+");
    if (file == nullptr) ::_close(fd);
    return file;
}

bool CloseWrittenFile(std::FILE* file) {
    if (file == nullptr) return true;
    return std::fclose(file) == 0;
}

bool RemoveFileAt(const std::string& path) {
    if (::DeleteFileW(win::Wide(path).c_str())) return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
