#pragma once
// A folder in which this process cannot create files, whoever runs the test: taking away the
// write permission stops ordinary users; root, who ignores permissions, is stopped by marking
// the folder immutable. Given back on destruction so that the scratch folder can go.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace platform_test {

class UnwritableFolder {
  public:
    explicit UnwritableFolder(const std::filesystem::path& path) : path_(path) {
        std::filesystem::create_directories(path_);
        ::chmod(path_.c_str(), 0555);
        if (CanCreateFile()) immutable_ = SetImmutable(true);
        ready_ = !CanCreateFile();
    }
    ~UnwritableFolder() {
        if (immutable_) SetImmutable(false);
        ::chmod(path_.c_str(), 0755);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // False when this machine gave no way to take writing away (the caller should skip).
    bool Ready() const { return ready_; }

  private:
    bool CanCreateFile() const {
        const std::string probe = (path_ / "probe").string();
        const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    bool SetImmutable(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

    std::filesystem::path path_;
    bool immutable_ = false;
    bool ready_ = false;
};

}  // namespace platform_test
