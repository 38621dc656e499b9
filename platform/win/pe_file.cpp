/*
 * Reads a file at chosen offsets through one handle, which Open stores and the destructor closes.
 * Open also records the file's size, and ReadAt holds each requested range against it, so Open
 * must have succeeded before anything is read.
 */
#include "platform/pe_image.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include <algorithm>

namespace platform {

bool PeFile::Open(const std::string& path) {
    // Shared for reading only: while the check reads the program, nobody may change it.
    const HANDLE file = ::CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Stored before the checks below, so the destructor closes the handle even when they fail.
    handle_ = reinterpret_cast<intptr_t>(file);
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size) ||
        size.QuadPart < 0) {
        return false;
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
    return true;
}

PeFile::~PeFile() {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

bool PeFile::ReadAt(uint64_t offset, void* out, size_t length) const {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    // Written as a subtraction because offset + length could overflow: with size_ 100 and offset
    // 90, a length of 11 is refused.
    if (file == INVALID_HANDLE_VALUE || offset > size_ || length > size_ - offset) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
        DWORD got = 0;
        // A read of zero bytes counts as failure, as the loop would otherwise never end.
        if (!::ReadFile(file, p, wanted, &got, &at) || got == 0) return false;
        p += got;
        offset += got;
        length -= got;
    }
    return true;
}

}  // namespace platform
