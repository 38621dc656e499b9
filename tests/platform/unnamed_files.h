#pragma once
// Whether a writer's file can stay without a name until it is whole in a folder (O_TMPFILE, with
// /proc to link it in by). Elsewhere the writer names its file from Open, and the tests that show
// the unnamed way skip.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace platform_test {

inline bool MakesUnnamedFiles(const std::string& folder) {
    if (::access("/proc/self/fd", X_OK) != 0) return false;
    const int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace platform_test
