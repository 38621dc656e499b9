#include "platform/tree_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/file_tree.h"
#include "platform/system.h"

namespace platform {
namespace {

// Closes on scope exit unless released.
class Fd {
  public:
    explicit Fd(int value = -1) : fd(value) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd = other.Release();
        }
        return *this;
    }
    int Get() const { return fd; }
    bool Valid() const { return fd >= 0; }
    int Release() {
        const int value = fd;
        fd = -1;
        return value;
    }
    // The close result, for a file whose last writes the kernel may still report on.
    int Reset() {
        const int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result;
    }

  private:
    int fd;
};

// O_NONBLOCK: should a FIFO ever be met where a folder or file is expected, opening it returns at
// once instead of waiting for a writer. O_NOFOLLOW: a link in the tree is refused, not followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool SplitRelative(const std::string& relativePath, std::vector<std::string>& parts) {
    parts.clear();
    std::string::size_type start = 0;
    for (;;) {
        const auto slash = relativePath.find('/', start);
        std::string part = relativePath.substr(start, slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
            return false;
        }
        parts.push_back(std::move(part));
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Opens the root as given; links in the root's own path are the user's choice and followed.
Fd OpenRoot(const std::string& root, bool create, int& error) {
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() && errno == ENOENT && create) {
        std::string ignored;
        if (CreateFolderTree(root, ignored)) {
            fd = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        } else {
            errno = ENOENT;
        }
    }
    if (!fd.Valid()) error = errno;
    return fd;
}

// Enters every part but the last below root; a link or anything but a folder ends the walk with
// ELOOP or ENOTDIR.
Fd OpenParentFolder(const std::string& root, const std::vector<std::string>& parts, bool create,
                    int& error) {
    Fd folder = OpenRoot(root, create, error);
    if (!folder.Valid()) return folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        Fd next(::openat(folder.Get(), name, kFolderFlags));
        if (!next.Valid() && errno == ENOENT && create) {
            if (::mkdirat(folder.Get(), name, 0777) != 0 && errno != EEXIST) {
                error = errno;
                return Fd();
            }
            next = Fd(::openat(folder.Get(), name, kFolderFlags));
        }
        if (!next.Valid()) {
            // O_NOFOLLOW|O_DIRECTORY on a link gives ENOTDIR on some kernels and ELOOP on others.
            error = errno;
            return Fd();
        }
        folder = std::move(next);
    }
    return folder;
}

std::string TemporaryName() {
    static std::atomic<uint64_t> counter{0};
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        random =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<uint64_t>(::getpid()) << 32);
    }
    random ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    char name[40];
    std::snprintf(name, sizeof name, ".kelvane-%016llx.part",
                  static_cast<unsigned long long>(random));
    return name;
}

}  // namespace

struct TreeFileWriter::State {
    Fd folder;
    Fd file;
    std::string finalName;
    std::string tempName;
    uint64_t written = 0;
};

TreeFileWriter::TreeFileWriter() = default;

TreeFileWriter::~TreeFileWriter() {
    Discard();
}

TreeFileWriter::OpenResult TreeFileWriter::Open(const std::string& root,
                                                const std::string& relativePath,
                                                std::string& errorText) {
    Discard();
    errorText.clear();
    std::vector<std::string> parts;
    if (root.empty() || !SplitRelative(relativePath, parts)) {
        errorText = OsErrorText(EINVAL);
        return OpenResult::FileFailed;
    }
    int error = 0;
    auto fresh = std::make_unique<State>();
    fresh->folder = OpenParentFolder(root, parts, true, error);
    if (!fresh->folder.Valid()) {
        errorText = OsErrorText(error);
        return OpenResult::FolderFailed;
    }
    fresh->finalName = parts.back();
    // A name of its own per writer, made with O_EXCL: two runs on one folder never share a
    // temporary file, and removing it can never remove what another run wrote.
    for (int tries = 0; tries < 16; ++tries) {
        fresh->tempName = TemporaryName();
        fresh->file = Fd(::openat(fresh->folder.Get(), fresh->tempName.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fresh->file.Valid() || errno != EEXIST) break;
    }
    if (!fresh->file.Valid()) {
        errorText = OsErrorText(errno);
        return OpenResult::FileFailed;
    }
    state = std::move(fresh);
    return OpenResult::Opened;
}

bool TreeFileWriter::Write(const void* data, size_t size) {
    if (!state || !state->file.Valid()) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(state->file.Get(), bytes, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += done;
        size -= static_cast<size_t>(done);
        state->written += static_cast<uint64_t>(done);
    }
    return true;
}

uint64_t TreeFileWriter::BytesWritten() const {
    return state ? state->written : 0;
}

bool TreeFileWriter::Commit(std::string& errorText) {
    errorText.clear();
    if (!state || !state->file.Valid()) {
        errorText = OsErrorText(EBADF);
        return false;
    }
    // A late write error (a full disk on a network file system) shows at close.
    if (state->file.Reset() != 0) {
        errorText = OsErrorText(errno);
        Discard();
        return false;
    }
    if (::renameat(state->folder.Get(), state->tempName.c_str(), state->folder.Get(),
                   state->finalName.c_str()) != 0) {
        errorText = OsErrorText(errno);
        Discard();
        return false;
    }
    state.reset();
    return true;
}

void TreeFileWriter::Discard() {
    if (!state) return;
    state->file.Reset();
    // By the name this writer made, inside the folder it holds open: even a folder renamed or
    // swapped meanwhile cannot turn this into the removal of another file.
    ::unlinkat(state->folder.Get(), state->tempName.c_str(), 0);
    state.reset();
}

bool ReadTreeFile(const std::string& root, const std::string& relativePath,
                  std::optional<uint64_t> expectedSize, size_t blockSize,
                  const std::function<bool(const unsigned char* data, size_t size)>& sink) {
    std::vector<std::string> parts;
    if (blockSize == 0 || root.empty() || !SplitRelative(relativePath, parts)) return false;
    int error = 0;
    const Fd folder = OpenParentFolder(root, parts, false, error);
    if (!folder.Valid()) return false;
    const char* name = parts.back().c_str();
    // Looked at before it is opened, so that a FIFO or device is never opened at all.
    const auto fits = [&expectedSize](const struct stat& info) {
        return S_ISREG(info.st_mode) &&
               (!expectedSize || static_cast<uint64_t>(info.st_size) == *expectedSize);
    };
    struct stat info;
    if (::fstatat(folder.Get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !fits(info)) return false;
    const Fd file(::openat(folder.Get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Checked again on what was opened: the entry may have been swapped in between.
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !fits(info)) return false;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    ::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer.get(), blockSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        if (!sink(buffer.get(), static_cast<size_t>(got))) return false;
    }
    // A file that grew or shrank while it was read is not the file that was sized.
    return total == size;
}

}  // namespace platform
