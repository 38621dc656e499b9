#include "platform/session_claim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/system.h"

namespace platform {
namespace {

// A folder only this user can enter: anything another user could plant there (a lock file
// that is held for ever, a socket that listens) would decide whether the program starts.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && path[0] == '/' && ::lstat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string RuntimeFolder() {
    const std::optional<std::string> runtime = GetEnvironmentText("XDG_RUNTIME_DIR");
    if (runtime && IsPrivateFolder(*runtime)) return *runtime;
    // Without one (a session that set none, su, cron), a folder of the user's own in the temp
    // folder, made private; one that someone else made first is not used.
    std::optional<std::string> temp = GetEnvironmentText("TMPDIR");
    if (!temp || temp->empty() || (*temp)[0] != '/') temp = "/tmp";
    const std::string folder = *temp + "/kelvane-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(folder) ? folder : std::string();
}

// Windows of one display are one session: a display of its own (another seat, a nested or
// virtual one) runs an installer of its own.
std::string DisplayKey() {
    std::optional<std::string> display = GetEnvironmentText("WAYLAND_DISPLAY");
    if (!display || display->empty()) display = GetEnvironmentText("DISPLAY");
    std::string key;
    for (const char c : display.value_or("")) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        key += plain ? c : '_';
    }
    return key.empty() ? "none" : key;
}

std::string ClaimBase(const std::string& name) {
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + name + "-" + DisplayKey();
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

class CPosixClaim : public CSessionClaim {
  public:
    CPosixClaim(int lockFd, std::string socketPath)
        : lockFd_(lockFd), socket_(std::move(socketPath)) {
        if (lockFd_ < 0 || socket_.empty()) return;
        sockaddr_un address;
        if (!SocketAddress(socket_, address)) return;
        // What a holder that died left; this process holds the lock, so nobody listens there.
        ::unlink(socket_.c_str());
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) return;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listenFd_, 8) != 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
    }

    ~CPosixClaim() override {
        if (listener_.joinable()) {
            const char stop = 0;
            (void)!::write(stopPipe_[1], &stop, 1);
            listener_.join();
        }
        for (const int fd : {stopPipe_[0], stopPipe_[1]}) {
            if (fd >= 0) ::close(fd);
        }
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            // Removed while the lock is still held: a new holder's socket is never removed.
            ::unlink(socket_.c_str());
        }
        // The lock file stays: removing it would let two processes lock two different files.
        if (lockFd_ >= 0) ::close(lockFd_);
    }

    void Listen(std::function<void()> onWake) override {
        if (listenFd_ < 0 || listener_.joinable() || ::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
        listener_ = std::thread([this, onWake = std::move(onWake)] {
            for (;;) {
                pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if (fds[1].revents != 0) return;
                if ((fds[0].revents & POLLIN) == 0) continue;
                const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) continue;
                // The connection itself is the ask; nothing it sends is read.
                ::close(peer);
                onWake();
            }
        });
    }

    bool Holds() const override { return lockFd_ >= 0; }

  private:
    int lockFd_;
    std::string socket_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread listener_;
};

}  // namespace

std::unique_ptr<CSessionClaim> ClaimSession(const std::string& name) {
    const std::string base = ClaimBase(name);
    if (base.empty()) return std::make_unique<CPosixClaim>(-1, std::string());
    const std::string lock = base + ".lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::make_unique<CPosixClaim>(-1, std::string());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return nullptr;
        return std::make_unique<CPosixClaim>(-1, std::string());
    }
    return std::make_unique<CPosixClaim>(fd, base + ".sock");
}

bool WakeSessionHolder(const std::string& name) {
    const std::string base = ClaimBase(name);
    sockaddr_un address;
    if (base.empty() || !SocketAddress(base + ".sock", address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool reached = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return reached;
}

}  // namespace platform
