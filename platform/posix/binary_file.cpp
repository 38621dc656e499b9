/*
 * Wraps the C library's stream calls, turning their results into the errno values and booleans
 * callers test.
 */
#include "platform/binary_file.h"

#include <cerrno>

namespace platform {

std::FILE* OpenFileForWriting(const std::string& path, int* error) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr && error != nullptr) *error = errno;
    return file;
}

std::FILE* OpenFileForAppending(const std::string& path) {
    return std::fopen(path.c_str(), "a+e");
}

bool CloseWrittenFile(std::FILE* file) {
    if (file == nullptr) return true;
    // The stream is gone even when this fails, so it must not be used or closed again.
    return std::fclose(file) == 0;
}

bool RemoveFileAt(const std::string& path) {
    if (std::remove(path.c_str()) == 0) return true;
    return errno == ENOENT;
}

}  // namespace platform
