#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pe_image.h"

namespace platform {

bool PeFile::Open(const std::string& path) {
    // Non-blocking so that a FIFO put where a program is expected cannot hang the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

PeFile::~PeFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool PeFile::ReadAt(uint64_t offset, void* out, size_t length) const {
    if (handle_ < 0 || offset > size_ || length > size_ - offset) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (length > 0) {
        const ssize_t n = ::pread(static_cast<int>(handle_), p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the file shrank underneath us
        p += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace platform
