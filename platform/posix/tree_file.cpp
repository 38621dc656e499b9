#include "platform/tree_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/made_entry.h"
#include "platform/posix/entry_identity.h"
#include "platform/system.h"
#include "platform/tree_file_name.h"
#include "platform/tree_file_test_seam.h"
#include "platform/tree_missing_folders.h"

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

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// True when every name of the path, and the whole path of the file and of its temporary file,
// fit what the system takes. The kernel is reached through one name at a time here, but other
// programs (the game itself) open these files by their full paths.
bool FitsSystemLimits(const std::string& root, const std::vector<std::string>& parts) {
    size_t folderLength = root.size();
    for (size_t i = 0; i + 1 < parts.size(); ++i) folderLength += 1 + parts[i].size();
    for (const std::string& part : parts) {
        if (part.size() > NAME_MAX) return false;
    }
    const size_t tempLength =
        tree_file_name::kPrefix.size() + tree_file_name::kDigits + tree_file_name::kSuffix.size();
    // PATH_MAX counts the terminating NUL.
    return folderLength + 1 + std::max(parts.back().size(), tempLength) < PATH_MAX;
}

// Opens the root as given; links in the root's own path are the user's choice and followed.
Fd OpenRoot(const std::string& root, bool create, int& error, MadeEntryJournal* journal) {
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid() && errno == ENOENT && create) {
        std::string ignored;
        if (CreateFolderTree(root, ignored, journal)) {
            fd = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        } else {
            errno = ENOENT;
        }
    }
    if (!fd.Valid()) error = errno;
    return fd;
}

// Enters the folder name below the open folder parent (made when missing and create is set, and
// then told to the journal under path); a link or anything but a folder gives ELOOP or ENOTDIR.
Fd EnterFolder(int parent, const std::string& name, const std::string& path, bool create,
               int& error, MadeEntryJournal* journal) {
    Fd next(::openat(parent, name.c_str(), kFolderFlags));
    bool made = false;
    if (!next.Valid() && errno == ENOENT && create) {
        made = ::mkdirat(parent, name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            error = errno;
            return Fd();
        }
        next = Fd(::openat(parent, name.c_str(), kFolderFlags));
    }
    if (!next.Valid()) {
        // O_NOFOLLOW|O_DIRECTORY on a link gives ENOTDIR on some kernels and ELOOP on others.
        error = errno;
        return Fd();
    }
    if (made && journal != nullptr) {
        if (const std::optional<EntryIdentity> identity = posix::IdentityOfOpen(next.Get()))
            journal->FolderMade(path, *identity);
    }
    return next;
}

// Enters the first depth parts below root; a link or anything but a folder ends the walk with
// ELOOP or ENOTDIR. path receives the folder's path; entered (when given) the number of parts in
// the path of the last folder tried, so that on failure it tells which one failed (0: the root).
Fd OpenFolder(const std::string& root, const std::vector<std::string>& parts, size_t depth,
              bool create, int& error, std::string& path, MadeEntryJournal* journal,
              size_t* entered = nullptr) {
    Fd folder = OpenRoot(root, create, error, journal);
    path = root;
    if (!folder.Valid()) return folder;
    for (size_t i = 0; i < depth; ++i) {
        if (entered != nullptr) *entered = i + 1;
        path = Join(path, parts[i]);
        Fd next = EnterFolder(folder.Get(), parts[i], path, create, error, journal);
        if (!next.Valid()) return next;
        folder = std::move(next);
    }
    return folder;
}

}  // namespace

// The root and the folders below it that are open, outermost first, each with the file it was
// when it was entered. A descriptor is shared with the writers that use its folder.
struct TreeFolders::Chain {
    struct Folder {
        std::string name;  // empty for the root
        std::string path;
        std::shared_ptr<Fd> fd;
        struct stat info;
    };
    std::string root;
    std::vector<Folder> folders;

    void KeepOnly(size_t count) {
        while (folders.size() > count) folders.pop_back();
    }
};

namespace {

using Chain = TreeFolders::Chain;

bool SameFile(const struct stat& a, const struct stat& b);

// An open folder is still the one its name leads to: the root's path (links in it followed, as
// when it was opened), any other folder's name in its open parent, not followed.
bool StillNamed(const Chain& chain, size_t index) {
    struct stat now;
    const Chain::Folder& folder = chain.folders[index];
    const int result = index == 0 ? ::stat(chain.root.c_str(), &now)
                                  : ::fstatat(chain.folders[index - 1].fd->Get(),
                                              folder.name.c_str(), &now, AT_SYMLINK_NOFOLLOW);
    return result == 0 && S_ISDIR(now.st_mode) && SameFile(now, folder.info);
}

// Enters the first depth parts below root in chain, as OpenFolder does, keeping the folders
// chain has already entered while their names still lead to them.
int HoldFolders(Chain& chain, const std::string& root, const std::vector<std::string>& parts,
                size_t depth, int& error, MadeEntryJournal* journal) {
    if (chain.root != root) chain.KeepOnly(0);
    chain.root = root;
    size_t kept = 0;
    while (kept < chain.folders.size() && kept <= depth &&
           (kept == 0 || chain.folders[kept].name == parts[kept - 1]) && StillNamed(chain, kept)) {
        ++kept;
    }
    chain.KeepOnly(kept);
    const auto add = [&chain](std::string name, std::string path, Fd fd) {
        Chain::Folder folder{std::move(name), std::move(path), nullptr, {}};
        if (::fstat(fd.Get(), &folder.info) != 0) return false;
        folder.fd = std::make_shared<Fd>(std::move(fd));
        chain.folders.push_back(std::move(folder));
        return true;
    };
    if (chain.folders.empty()) {
        Fd fd = OpenRoot(root, true, error, journal);
        if (!fd.Valid()) return -1;
        if (!add(std::string(), root, std::move(fd))) {
            error = errno;
            return -1;
        }
    }
    for (size_t i = chain.folders.size() - 1; i < depth; ++i) {
        std::string path = Join(chain.folders.back().path, parts[i]);
        Fd next = EnterFolder(chain.folders.back().fd->Get(), parts[i], path, true, error, journal);
        if (!next.Valid()) return -1;
        if (!add(parts[i], std::move(path), std::move(next))) {
            error = errno;
            return -1;
        }
    }
    return chain.folders.back().fd->Get();
}

std::string TemporaryName() {
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
        random =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<uint64_t>(::getpid()) << 32);
    }
    return tree_file_name::Make<char>(random);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A regular file with one name, so that removing the name removes nothing reached another way.
bool IsLoneRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// Removes the entry when it is a lone regular file that nobody holds a lock on.
bool RemoveIfAbandoned(int folder, const char* name) {
    struct stat listed;
    // Looked at before it is opened, so that a link is never followed and a FIFO never opened.
    if (::fstatat(folder, name, &listed, AT_SYMLINK_NOFOLLOW) != 0 || !IsLoneRegularFile(listed))
        return false;
    const Fd file(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!file.Valid() || ::fstat(file.Get(), &opened) != 0 || !SameFile(listed, opened) ||
        !IsLoneRegularFile(opened)) {
        return false;
    }
    // A live writer holds its lock for as long as the file has this name.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return false;
    // The name may have been given to another file since it was opened.
    struct stat named;
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, opened))
        return false;
    return ::unlinkat(folder, name, 0) == 0;
}

// The clean-up in the folder open as folderFd; ownName is a live writer's own file there.
size_t RemoveAbandonedIn(int folderFd, std::string_view ownName,
                         const std::set<std::string>& keep) {
    // A listing of its own: the held descriptor's position stays untouched.
    const int listing = ::openat(folderFd, ".", kFolderFlags);
    if (listing < 0) return 0;
    DIR* folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (tree_file_name::Matches(name) && name != ownName && keep.count(std::string(name)) == 0)
            names.emplace_back(name);
    }
    ::closedir(folder);
    size_t removed = 0;
    for (const std::string& name : names)
        removed += RemoveIfAbandoned(folderFd, name.c_str()) ? 1 : 0;
    return removed;
}

// Gives the temporary file its final name, telling whether that name was free; an entry already
// there is replaced, as a name, and replaced tells which entry that was (when it can be told).
bool RenameIntoPlace(int folder, const char* from, const char* to, bool& madeName,
                     std::optional<EntryIdentity>& replaced) {
    madeName = ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0;
    if (madeName) return true;
    // File systems without the flag refuse it; there the name is looked at first.
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return false;
    replaced = posix::IdentityAt(folder, to, 0);
    madeName = !replaced && errno == ENOENT;
    return ::renameat(folder, from, folder, to) == 0;
}

std::atomic<bool> g_namedOnly{false};

// A file with no name until Commit links it in (O_TMPFILE): a run killed in the middle of a file
// leaves nothing behind, and the temporary name, its lock and the rename are saved. The link is
// made through the descriptor's /proc entry, which needs no privilege; without /proc, or on a
// file system that makes no unnamed files, the writer names its file from the start instead.
Fd OpenUnnamed(int folder) {
    static const bool procThere = ::access("/proc/self/fd", X_OK) == 0;
    if (!procThere || g_namedOnly.load(std::memory_order_relaxed)) return Fd();
    return Fd(::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
}

// Gives the unnamed open file fd the name in folder; fails with EEXIST when the name is taken.
bool LinkUnnamed(int fd, int folder, const char* name) {
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, procPath, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

TreeFolders::TreeFolders() : chain(std::make_unique<Chain>()) {}
TreeFolders::~TreeFolders() = default;

struct TreeFileWriter::State {
    // The chain of the writer's folders, its own or the one kept across files.
    Chain own;
    // The folder the file is in, open until the writer is done with it.
    std::shared_ptr<Fd> folder;
    Fd file;
    std::string folderPath;
    std::string finalName;
    // Empty while the file has no name of its own.
    std::string tempName;
    uint64_t written = 0;
};

TreeFileWriter::TreeFileWriter() = default;

TreeFileWriter::~TreeFileWriter() {
    Discard();
}

void TreeFileWriter::SetJournal(MadeEntryJournal* madeEntries) {
    journal = madeEntries;
}

void TreeFileWriter::SetFolders(TreeFolders* kept) {
    folders = kept;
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
    if (!FitsSystemLimits(root, parts)) {
        errorText = OsErrorText(ENAMETOOLONG);
        return OpenResult::PathTooLong;
    }
    int error = 0;
    auto fresh = std::make_unique<State>();
    Chain& chain = folders != nullptr ? *folders->chain : fresh->own;
    if (HoldFolders(chain, root, parts, parts.size() - 1, error, journal) < 0) {
        errorText = OsErrorText(error);
        return OpenResult::FolderFailed;
    }
    fresh->folder = chain.folders.back().fd;
    fresh->folderPath = chain.folders.back().path;
    fresh->finalName = parts.back();
    fresh->file = OpenUnnamed(fresh->folder->Get());
    if (fresh->file.Valid()) {
        state = std::move(fresh);
        return OpenResult::Opened;
    }
    // A name of its own per writer, made with O_EXCL: two runs on one folder never share a
    // temporary file, and removing it can never remove what another run wrote.
    error = 0;
    const bool made = tree_file_name::MakeUnderNewName(TemporaryName, [&](std::string name) {
        fresh->tempName = std::move(name);
        fresh->file = Fd(::openat(fresh->folder->Get(), fresh->tempName.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fresh->file.Valid()) {
            error = errno;
            return error == EEXIST ? tree_file_name::Try::NameTaken : tree_file_name::Try::Failed;
        }
        // Locked from here until the name is gone. Another run's clean-up may have met the file
        // in the moment before the lock; then it holds the lock or has removed the name already,
        // the name is its to remove, and this writer starts over with a new one.
        struct stat info;
        if (::flock(fresh->file.Get(), LOCK_EX | LOCK_NB) == 0 &&
            ::fstat(fresh->file.Get(), &info) == 0 && info.st_nlink == 1) {
            return tree_file_name::Try::Made;
        }
        fresh->file.Reset();
        error = EAGAIN;
        return tree_file_name::Try::NameTaken;
    });
    if (!made) {
        errorText = OsErrorText(error);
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
    // The lock belongs to the open file, not to one descriptor: this second one keeps it until
    // the rename, so another run's clean-up never meets the file unlocked under its temporary
    // name. An unnamed file lives on through it until it is linked in.
    Fd locked(::fcntl(state->file.Get(), F_DUPFD_CLOEXEC, 0));
    // A late write error (a full disk on a network file system) shows at close.
    if (!locked.Valid() || state->file.Reset() != 0) {
        errorText = OsErrorText(errno);
        Discard();
        return false;
    }
    bool madeName = false;
    std::optional<EntryIdentity> replaced;
    const int folder = state->folder->Get();
    if (state->tempName.empty()) {
        madeName = LinkUnnamed(locked.Get(), folder, state->finalName.c_str());
        if (!madeName && errno == EEXIST) {
            // The final name is taken and a link cannot replace it: the file gets a temporary name
            // to be renamed from, locked before it has one, so no clean-up ever meets it unheld.
            int error = 0;
            const bool named =
                ::flock(locked.Get(), LOCK_EX | LOCK_NB) == 0 &&
                tree_file_name::MakeUnderNewName(TemporaryName, [&](std::string name) {
                    if (LinkUnnamed(locked.Get(), folder, name.c_str())) {
                        state->tempName = std::move(name);
                        return tree_file_name::Try::Made;
                    }
                    error = errno;
                    return error == EEXIST ? tree_file_name::Try::NameTaken
                                           : tree_file_name::Try::Failed;
                });
            if (!named) {
                errorText = OsErrorText(error != 0 ? error : errno);
                Discard();
                return false;
            }
        } else if (!madeName) {
            errorText = OsErrorText(errno);
            Discard();
            return false;
        }
    }
    if (!madeName && !RenameIntoPlace(folder, state->tempName.c_str(), state->finalName.c_str(),
                                      madeName, replaced)) {
        errorText = OsErrorText(errno);
        Discard();
        return false;
    }
    if (journal != nullptr && (madeName || replaced)) {
        if (const std::optional<EntryIdentity> identity = posix::IdentityOfOpen(locked.Get())) {
            const std::string path = Join(state->folderPath, state->finalName);
            if (madeName) {
                journal->FileMade(path, *identity);
            } else {
                journal->FileReplaced(path, *replaced, *identity);
            }
        }
    }
    state.reset();
    return true;
}

void TreeFileWriter::Discard() {
    if (!state) return;
    // By the name this writer made, inside the folder it holds open: even a folder renamed or
    // swapped meanwhile cannot turn this into the removal of another file. Removed before the
    // file is closed, while the lock still marks it as this writer's.
    if (!state->tempName.empty()) ::unlinkat(state->folder->Get(), state->tempName.c_str(), 0);
    state->file.Reset();
    state.reset();
}

size_t TreeFileWriter::RemoveAbandonedFiles() {
    if (!state || !state->folder) return 0;
    return RemoveAbandonedIn(state->folder->Get(), state->tempName, {});
}

namespace tree_file_test_seam {
void NameTemporaryFilesFromOpen(bool named) {
    g_namedOnly.store(named);
}
}  // namespace tree_file_test_seam

size_t RemoveAbandonedTreeFiles(const std::string& root, const std::string& relativeFolder,
                                const std::set<std::string>& keep) {
    std::vector<std::string> parts;
    if (root.empty() || (!relativeFolder.empty() && !SplitRelative(relativeFolder, parts)))
        return 0;
    int error = 0;
    std::string path;
    const Fd folder = OpenFolder(root, parts, parts.size(), false, error, path, nullptr);
    if (!folder.Valid()) return 0;
    return RemoveAbandonedIn(folder.Get(), {}, keep);
}

bool ReadTreeFile(const std::string& root, const std::string& relativePath,
                  std::optional<uint64_t> expectedSize, size_t blockSize,
                  const std::function<bool(const unsigned char* data, size_t size)>& sink,
                  TreeMissingFolders* missing) {
    std::vector<std::string> parts;
    if (blockSize == 0 || root.empty() || !SplitRelative(relativePath, parts)) return false;
    if (missing != nullptr && missing->Holds(root, relativePath)) return false;
    int error = 0;
    std::string path;
    size_t entered = 0;
    const Fd folder =
        OpenFolder(root, parts, parts.size() - 1, false, error, path, nullptr, &entered);
    if (!folder.Valid()) {
        if (missing != nullptr && error == ENOENT) missing->Add(root, relativePath, entered);
        return false;
    }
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

struct TreeEntryKeys::Cache {};

TreeEntryKeys::TreeEntryKeys() = default;
TreeEntryKeys::~TreeEntryKeys() = default;

std::string TreeEntryKeys::Key(const std::string& root, const std::string& relativePath) {
    return root + "/" + relativePath;
}

}  // namespace platform
