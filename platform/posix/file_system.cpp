/*
 * Path queries, folder creation and block-wise reading on stat, mkdir and read. Queries return an
 * empty optional when the path cannot be examined or is of the wrong kind. Folder creation works
 * from the top level down and tells an optional journal which levels it made itself, with their
 * identities, so that existing folders are not recorded as made.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/made_entry.h"
#include "platform/system.h"

namespace platform {

bool PathReadsAsWritten(const std::string&) {
    return true;
}

bool PathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool CreateFolderTree(const std::string& path, std::string& errorText, MadeEntryJournal* journal) {
    errorText.clear();
    if (path.empty()) {
        errorText = OsErrorText(ENOENT);
        return false;
    }
    // Walk the path from its start, creating each missing level; an existing level that is not
    // a folder ends the walk with the error mkdir gives for it.
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 passes over a leading slash: "/a/b" yields "/a" at pos 2, then
        // the whole path once find returns npos, which also ends the loop.
        pos = path.find('/', pos + 1);
        const std::string level = path.substr(0, pos);
        if (level.empty() || level == "/") continue;
        struct stat info;
        if (::stat(level.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) continue;
            errorText = OsErrorText(ENOTDIR);
            return false;
        }
        if (::mkdir(level.c_str(), 0777) != 0) {
            // Something appeared at this name after the stat. It is not ours, so it is not
            // journaled.
            if (errno == EEXIST) continue;
            errorText = OsErrorText(errno);
            return false;
        }
        if (journal != nullptr) {
            if (const std::optional<EntryIdentity> made = IdentityOfEntry(level))
                journal->FolderMade(level, *made);
        }
    }
    // EEXIST above does not prove that a folder is there, so the full path is checked once more.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    errorText = OsErrorText(ENOTDIR);
    return false;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

// Unlike RegularFileSize, this uses lstat, so a link gives no size even when it leads to a regular
// file.
std::optional<uint64_t> PlainFileSize(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

std::optional<FileStamp> StampOfFile(const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(info.st_dev);
    stamp.inode = static_cast<uint64_t>(info.st_ino);
    stamp.size = static_cast<uint64_t>(info.st_size);
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

bool ReadFileBlocks(const std::string& path, size_t blockSize,
                    const std::function<bool(const unsigned char* data, size_t size)>& sink) {
    // A zero-sized read returns 0, which the loop would take for the end of the file.
    if (blockSize == 0) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // Reading straight through lets the kernel read ahead; the hint makes it read ahead further.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockSize]);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), blockSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;
        // Blocks may be shorter than blockSize. A sink that returns false stops the reading and
        // makes the result false, though it has already received data.
        if (!sink(buffer.get(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace platform
