// Taking away the write permission stops ordinary users; root, who ignores permissions, is
// stopped by marking the folder immutable.
#include "tests/platform/unwritable_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform_test {
namespace {

// Reads the flags first and changes one bit, so the folder's other flags survive. Gives false when
// the folder cannot be opened or either ioctl is refused.
bool SetImmutable(const std::filesystem::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

// The immutable flag is tried only if a file can still be created after the chmod. undo_ records
// whether it was set, and a second probe decides ready_.
UnwritableFolder::UnwritableFolder(const std::filesystem::path& path) : path_(path) {
    std::filesystem::create_directories(path_);
    ::chmod(path_.c_str(), 0555);
    if (CanCreateFile()) undo_ = SetImmutable(path_, true);
    ready_ = !CanCreateFile();
}

UnwritableFolder::~UnwritableFolder() {
    // The flag has to go first, because an immutable folder refuses the chmod.
    if (undo_) SetImmutable(path_, false);
    ::chmod(path_.c_str(), 0755);
}

// Tries it for real, since permission bits say nothing about root, and removes the probe again.
bool UnwritableFolder::CanCreateFile() const {
    const std::string probe = (path_ / "probe").string();
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::optional<std::filesystem::path> FolderOfAReadOnlyFileSystem() {
    return std::filesystem::path("/proc");
}

}  // namespace platform_test
