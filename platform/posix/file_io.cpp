/*
 * Folder and file helpers on plain POSIX calls, which report failure through their return values.
 * Removing a tree passes open folder descriptors down a recursion, and the final rmdir decides
 * whether it worked. Replacing a file goes through a temporary sibling and a rename, so readers
 * see either the old content or the new.
 */
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/system.h"

namespace platform {
namespace {

// Empties the folder open as dirFd. Working relative to open folder handles keeps the walk
// inside the tree even if someone swaps a folder for a link while it runs, and lets it go
// deeper than any single path may be long. Takes ownership of dirFd.
void EmptyFolderAt(int dirFd) {
    // On success the stream owns dirFd and closedir releases it; on failure the descriptor is
    // still ours to close.
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // Deleting while reading may make readdir skip entries, so the names are taken first.
    const int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int child =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Failures below are not reported: whatever stays behind makes the enclosing folder's
            // removal fail, and so DeleteFolderTree's rmdir.
            if (child >= 0) EmptyFolderAt(child);
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFolderTree(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    // lstat looks at a link itself, so the unlink below removes the link and leaves its target
    // alone. A path already gone counts as deleted.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) EmptyFolderAt(fd);
    return ::rmdir(path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& path) {
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

bool WriteFileReplacing(const std::string& path, const std::string& content, unsigned mode) {
    if (path.empty() || path.back() == '/') return false;
    // The temporary file sits beside the target because rename cannot cross file systems: "a/b"
    // gives "a/b." plus six characters that mkostemp fills in place.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file with 0600, so the wanted mode is set explicitly, unaffected by the
    // umask. Syncing before the rename keeps the name from pointing at unwritten data after a
    // crash.
    bool ok =
        WriteAll(fd, content) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Until here a failure leaves the caller's content untouched; a later read error leaves the
    // part read so far.
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool SetCurrentFolder(const std::string& path) {
    return !path.empty() && ::chdir(path.c_str()) == 0;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    if (path.empty()) return cwd;
    // In the root folder cwd is "/", so "a" becomes "/a" and not "//a".
    return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}

bool CanCreateFilesIn(const std::string& path) {
    if (!IsFolder(path)) return false;
    // Creating a real file also catches obstacles that permission bits do not show, such as a
    // read-only mount.
    std::string probe = path + "/.kelvane-probe-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace platform
