#include "platform/tree_file.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "platform/made_entry.h"
#include "platform/system.h"
#include "platform/tree_file_name.h"
#include "platform/tree_file_test_seam.h"
#include "platform/tree_missing_folders.h"
#include "platform/win/entry_identity.h"

namespace platform {
namespace {

// Names Windows turns into devices in any folder ("NUL", "com1.txt", "LPT\u00B2"), whatever the
// case: COM and LPT take a digit or a superscript one, two or three.
bool IsDeviceName(const std::wstring& part) {
    std::wstring stem = part.substr(0, part.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
    static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* name : kNames) {
        if (stem == name) return true;
    }
    return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) &&
           ((stem[3] >= L'0' && stem[3] <= L'9') || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' ||
            stem[3] == L'\u00B3');
}

// The parts of a relative path. Beyond the shared rules, a part may hold no backslash or colon
// (a folder or a stream of its own here), no device name, and may not end in a dot or space,
// which Windows strips, so that "a." would name "a".
bool SplitRelative(const std::string& relativePath, std::vector<std::wstring>& parts) {
    parts.clear();
    std::string::size_type start = 0;
    for (;;) {
        const auto slash = relativePath.find('/', start);
        const std::string part = relativePath.substr(start, slash - start);
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string("\\:*?\"<>|\0", 10)) != std::string::npos ||
            part.back() == '.' || part.back() == ' ') {
            return false;
        }
        std::wstring wide = win::Wide(part);
        if (IsDeviceName(wide)) return false;
        parts.push_back(std::move(wide));
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// The longest name any file system here keeps, and the longest path, without its terminating
// NUL, that programs built with MAX_PATH (the game, its launcher, Explorer) can open.
constexpr size_t kMaxName = 255;
constexpr size_t kMaxPath = MAX_PATH - 1;

std::wstring WithoutTrailingSeparators(const std::string& root) {
    std::wstring path = win::Wide(root);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// True when every name of the path fits, and the whole path of the file and of its temporary
// file. Without long-path support Windows itself refuses longer paths; with it (or under Wine)
// the file would land where the programs that read the folder cannot reach it.
bool FitsSystemLimits(const std::string& root, const std::vector<std::wstring>& parts) {
    size_t folderLength = WithoutTrailingSeparators(root).size();
    for (size_t i = 0; i + 1 < parts.size(); ++i) folderLength += 1 + parts[i].size();
    for (const std::wstring& part : parts) {
        if (part.size() > kMaxName) return false;
    }
    const size_t tempLength =
        tree_file_name::kPrefix.size() + tree_file_name::kDigits + tree_file_name::kSuffix.size();
    return folderLength + 1 + std::max(parts.back().size(), tempLength) <= kMaxPath;
}

// A folder held open without delete sharing: while the handle lives, nobody can rename it,
// delete it or put a link in its place.
win::Handle HoldFolder(const std::wstring& path, bool rootMayBeLink, DWORD& error,
                       EntryIdentity* identity = nullptr) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!rootMayBeLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    win::Handle folder(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     flags, nullptr));
    if (!folder.Valid()) {
        error = ::GetLastError();
        return folder;
    }
    // Only the attributes: the whole file information would also ask for the volume's.
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(folder.Get(), FileAttributeTagInfo, &info, sizeof info)) {
        error = ::GetLastError();
        return win::Handle();
    }
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ERROR_DIRECTORY;
        return win::Handle();
    }
    // Asked of the handle and of the name: some systems report a link only by name. While the
    // handle is held the name cannot change, so the name's answer is about this folder.
    if (!rootMayBeLink && ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                           (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))) {
        error = ERROR_CANT_ACCESS_FILE;
        return win::Handle();
    }
    if (identity != nullptr) {
        // The whole information only for a folder whose identity is wanted (one just made).
        BY_HANDLE_FILE_INFORMATION full{};
        if (!::GetFileInformationByHandle(folder.Get(), &full)) {
            error = ::GetLastError();
            return win::Handle();
        }
        *identity = win::IdentityOf(full);
    }
    return win::Handle(folder.Release());
}

// True when the folder's listing holds an entry of that name, whatever it is.
bool ListedEntryExists(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    ::FindClose(find);
    return true;
}

}  // namespace

// The root and the folders below it that are held, outermost first. A folder's handle is
// shared with the writers that use it, so that it stays held until each is done with it.
struct TreeFolders::Chain {
    struct Held {
        win::Handle handle;
        // The root's only: the serial number of its volume, asked once. Every folder held
        // below it is on that volume, since a folder that could lead to another (a mount point
        // is a reparse point) is never entered.
        std::optional<DWORD> volumeSerial;
    };
    struct Folder {
        std::wstring name;  // empty for the root
        std::wstring path;
        std::shared_ptr<Held> held;
    };
    std::string root;
    std::vector<Folder> folders;

    // Lets go of all but the first count folders, the deepest first.
    void KeepOnly(size_t count) {
        while (folders.size() > count) folders.pop_back();
    }
};

namespace {

using Chain = TreeFolders::Chain;

// A held folder is still the one its name leads to: held without delete sharing, nobody can
// have renamed or replaced it, and its name still answers as a folder of its own (a link
// there would mean the name leads elsewhere, as some systems report a link only by name).
bool StillNamed(const Chain::Folder& folder, bool isRoot) {
    const DWORD attributes = ::GetFileAttributesW(folder.path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (isRoot || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT));
}

// Holds the root and the first depth parts' folders below it in chain, making missing ones when
// asked; what chain already holds of them is kept while still named so, the rest let go.
// Returns the path of the innermost one, empty on failure.
std::wstring HoldFolders(Chain& chain, const std::string& root,
                         const std::vector<std::wstring>& parts, size_t depth, bool create,
                         DWORD& error, MadeEntryJournal* journal) {
    if (chain.root != root) chain.KeepOnly(0);
    chain.root = root;
    size_t kept = 0;
    while (kept < chain.folders.size() && kept <= depth &&
           (kept == 0 || chain.folders[kept].name == parts[kept - 1]) &&
           StillNamed(chain.folders[kept], kept == 0)) {
        ++kept;
    }
    chain.KeepOnly(kept);
    if (chain.folders.empty()) {
        std::wstring path = WithoutTrailingSeparators(root);
        if (create && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::string ignored;
            CreateFolderTree(root, ignored, journal);
        }
        win::Handle held = HoldFolder(path, true, error);
        if (!held.Valid()) return {};
        chain.folders.push_back({std::wstring(), std::move(path),
                                 std::make_shared<Chain::Held>(Chain::Held{std::move(held), {}})});
    }
    for (size_t i = chain.folders.size() - 1; i < depth; ++i) {
        std::wstring path = chain.folders.back().path + L"\\" + parts[i];
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // Made only where nothing at all has the name: a link that leads nowhere answers no
        // attributes, yet a folder made "there" could land wherever it points.
        if (create && attributes == INVALID_FILE_ATTRIBUTES && ListedEntryExists(path)) {
            error = ERROR_CANT_ACCESS_FILE;
            return {};
        }
        const bool made = create && attributes == INVALID_FILE_ATTRIBUTES &&
                          ::CreateDirectoryW(path.c_str(), nullptr);
        if (create && attributes == INVALID_FILE_ATTRIBUTES && !made &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            error = ::GetLastError();
            return {};
        }
        EntryIdentity identity;
        const bool record = made && journal != nullptr;
        win::Handle held = HoldFolder(path, false, error, record ? &identity : nullptr);
        if (!held.Valid()) return {};
        if (record) journal->FolderMade(win::Narrow(path), identity);
        chain.folders.push_back({parts[i], std::move(path),
                                 std::make_shared<Chain::Held>(Chain::Held{std::move(held), {}})});
    }
    return chain.folders.back().path;
}

// Sets the attributes of the regular file at path, opened as itself (a link is never followed,
// and a folder or link is left alone). A file with another name elsewhere (a hard link) is left
// alone too: its attributes are that other name's as well. Returns the attributes it had.
std::optional<DWORD> SetAttributesOfFile(const std::wstring& path, DWORD attributes) {
    win::Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_BASIC_INFO basic{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file.Get(), &info) || info.nNumberOfLinks != 1 ||
        !::GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return std::nullopt;
    }
    const DWORD before = basic.FileAttributes;
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    // Zero times leave the file's times as they are.
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    if (!::SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    return before;
}

// Takes the read-only attribute off the regular file at path; the attributes it had when it had
// that one, else nothing.
std::optional<DWORD> ClearReadOnly(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return std::nullopt;
    }
    const std::optional<DWORD> before =
        SetAttributesOfFile(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (!before || !(*before & FILE_ATTRIBUTE_READONLY)) return std::nullopt;
    return before;
}

// Holds the root and every folder but the last part's below it.
std::wstring HoldParentFolders(Chain& chain, const std::string& root,
                               const std::vector<std::wstring>& parts, bool create, DWORD& error,
                               MadeEntryJournal* journal = nullptr) {
    return HoldFolders(chain, root, parts, parts.size() - 1, create, error, journal);
}

std::wstring TemporaryName() {
    static thread_local std::mt19937_64 random{
        std::random_device{}() ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32)};
    return tree_file_name::Make<wchar_t>(random());
}

// Deletes the file when it is a lone regular file that nobody has open. A live writer's handle
// grants no sharing of its write access, so this open, which shares nothing, fails on it.
bool RemoveIfAbandoned(const std::wstring& path) {
    win::Handle file(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        info.nNumberOfLinks != 1) {
        return false;
    }
    // Through the handle: whatever the name meanwhile leads to, only this file goes.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

// The system compares names without regard to case; the temporary files' shape is ASCII.
bool KeptName(const std::wstring& name, const std::set<std::string>& keep) {
    for (const std::string& kept : keep) {
        const std::wstring wide = win::Wide(kept);
        if (wide.size() == name.size() &&
            std::equal(wide.begin(), wide.end(), name.begin(),
                       [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); })) {
            return true;
        }
    }
    return false;
}

// The clean-up in the held folder at folder; ownName is a live writer's own file there.
size_t RemoveAbandonedIn(const std::wstring& folder, const std::wstring& ownName,
                         const std::set<std::string>& keep) {
    std::vector<std::wstring> names;
    // The listing is narrowed by the name shape's own prefix and suffix; Matches still decides.
    std::wstring pattern = folder + L"\\";
    pattern.append(tree_file_name::kPrefix.begin(), tree_file_name::kPrefix.end());
    pattern += L'*';
    pattern.append(tree_file_name::kSuffix.begin(), tree_file_name::kSuffix.end());
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name(found.cFileName);
        if (tree_file_name::Matches(std::wstring_view(name)) && name != ownName &&
            !KeptName(name, keep) &&
            !(found.dwFileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
            names.push_back(name);
        }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    size_t removed = 0;
    for (const std::wstring& name : names)
        removed += RemoveIfAbandoned(folder + L"\\" + name) ? 1 : 0;
    return removed;
}

// The handle's own calls, which take a name below a folder's handle rather than a path: the
// file is made, and takes its final name, in the very folder that is held, whatever its path
// leads to meanwhile.
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);

NTSTATUS CreateFileIn(HANDLE folder, const std::wstring& name, HANDLE& file) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    // Delete access, so that the file takes its final name, or loses its name, through this
    // handle; only delete access is shared.
    return ::NtCreateFile(
        &file, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io,
        nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_DELETE, FILE_CREATE,
        FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr,
        0);
}

NTSTATUS RenameInto(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
    const ULONG nameBytes = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = nameBytes;
    std::memcpy(info->FileName, name.data(), nameBytes);
    IO_STATUS_BLOCK io{};
    return ::NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()),
                                  FileRenameInformation);
}

DWORD ErrorOf(NTSTATUS status) {
    return ::RtlNtStatusToDosError(status);
}

}  // namespace

TreeFolders::TreeFolders() : chain(std::make_unique<Chain>()) {}
TreeFolders::~TreeFolders() = default;

struct TreeFileWriter::State {
    // The writer's own chain, when no folders are kept across files.
    Chain own;
    // The folders this file goes through, the root first, held until it is done.
    std::vector<std::shared_ptr<Chain::Held>> folders;
    win::Handle file;
    std::wstring folder;
    std::wstring finalName;
    std::wstring tempName;
    uint64_t written = 0;

    HANDLE Folder() const { return folders.back()->handle.Get(); }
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
    std::vector<std::wstring> parts;
    // A root the system reads as another folder ("x." as "x") would be made under the one name
    // and sought under the other.
    if (root.empty() || !PathReadsAsWritten(root)) {
        errorText = OsErrorText(ERROR_INVALID_NAME);
        return OpenResult::FolderFailed;
    }
    if (!SplitRelative(relativePath, parts)) {
        errorText = OsErrorText(ERROR_INVALID_NAME);
        return OpenResult::FileFailed;
    }
    if (!FitsSystemLimits(root, parts)) {
        errorText = OsErrorText(ERROR_FILENAME_EXCED_RANGE);
        return OpenResult::PathTooLong;
    }
    auto fresh = std::make_unique<State>();
    Chain& chain = folders != nullptr ? *folders->chain : fresh->own;
    DWORD error = 0;
    fresh->folder = HoldParentFolders(chain, root, parts, true, error, journal);
    if (fresh->folder.empty()) {
        errorText = OsErrorText(static_cast<int>(error));
        return OpenResult::FolderFailed;
    }
    for (const Chain::Folder& held : chain.folders) fresh->folders.push_back(held.held);
    fresh->finalName = parts.back();
    // A new file under a name of its own: nothing that is already there, a link included, is
    // ever opened, and two runs on one folder never share a temporary file. Until it is gone no
    // other run's clean-up can open it.
    const bool made = tree_file_name::MakeUnderNewName(TemporaryName, [&](std::wstring name) {
        fresh->tempName = std::move(name);
        HANDLE h = nullptr;
        const NTSTATUS status = CreateFileIn(fresh->Folder(), fresh->tempName, h);
        if (NT_SUCCESS(status)) {
            fresh->file = win::Handle(h);
            return tree_file_name::Try::Made;
        }
        error = ErrorOf(status);
        return status == kNameCollision ? tree_file_name::Try::NameTaken
                                        : tree_file_name::Try::Failed;
    });
    if (!made) {
        errorText = OsErrorText(static_cast<int>(error));
        return OpenResult::FileFailed;
    }
    state = std::move(fresh);
    return OpenResult::Opened;
}

bool TreeFileWriter::Write(const void* data, size_t size) {
    if (!state || !state->file.Valid()) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!::WriteFile(state->file.Get(), bytes, chunk, &done, nullptr) || done == 0)
            return false;
        bytes += done;
        size -= done;
        state->written += done;
    }
    return true;
}

uint64_t TreeFileWriter::BytesWritten() const {
    return state ? state->written : 0;
}

namespace {

// The identity the file will have under its name, as IdentityOfEntry reads it, without asking
// for the volume's information again for every file.
std::optional<EntryIdentity> IdentityOfWritten(Chain::Held& root, HANDLE file, DWORD& error) {
    if (!root.volumeSerial) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(root.handle.Get(), &info)) {
            error = ::GetLastError();
            return std::nullopt;
        }
        root.volumeSerial = info.dwVolumeSerialNumber;
    }
    FILE_INTERNAL_INFORMATION internal{};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ::NtQueryInformationFile(file, &io, &internal, sizeof internal, FileInternalInformation);
    if (!NT_SUCCESS(status)) {
        error = ErrorOf(status);
        return std::nullopt;
    }
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        error = ::GetLastError();
        return std::nullopt;
    }
    return win::IdentityOf(*root.volumeSerial, static_cast<uint64_t>(internal.IndexNumber.QuadPart),
                           basic.FileAttributes,
                           static_cast<uint64_t>(basic.CreationTime.QuadPart));
}

}  // namespace

bool TreeFileWriter::Commit(std::string& errorText) {
    errorText.clear();
    if (!state || !state->file.Valid()) {
        errorText = OsErrorText(ERROR_INVALID_HANDLE);
        return false;
    }
    // A rename while the file is still open: a link at the final name is replaced as a name,
    // never written through, and a folder there makes it fail. Tried first without replacing,
    // which tells whether the name was free.
    const std::wstring target = state->folder + L"\\" + state->finalName;
    std::optional<EntryIdentity> identity;
    if (journal != nullptr) {
        // A file is always on the volume of the root above it.
        DWORD error = 0;
        identity = IdentityOfWritten(*state->folders.front(), state->file.Get(), error);
        if (!identity) {
            errorText = OsErrorText(static_cast<int>(error));
            Discard();
            return false;
        }
    }
    NTSTATUS status = RenameInto(state->file.Get(), state->Folder(), state->finalName, false);
    const bool madeName = NT_SUCCESS(status);
    std::optional<EntryIdentity> replaced;
    if (!madeName) {
        const bool taken = status == kNameCollision;
        if (taken) replaced = IdentityOfEntry(win::Narrow(target));
        // Windows refuses to rename over a read-only file, which the file list's own file may
        // have become (an earlier install, a game that marks its files); the file is being
        // replaced anyway, as a rename on Linux replaces it. Its attribute comes back if the
        // rename fails.
        const std::optional<DWORD> readOnly = taken ? ClearReadOnly(target) : std::nullopt;
        if (taken) status = RenameInto(state->file.Get(), state->Folder(), state->finalName, true);
        if (!NT_SUCCESS(status)) {
            errorText = OsErrorText(static_cast<int>(ErrorOf(status)));
            if (readOnly) SetAttributesOfFile(target, *readOnly);
            Discard();
            return false;
        }
    }
    if (journal != nullptr) {
        if (madeName) {
            journal->FileMade(win::Narrow(target), *identity);
        } else if (replaced) {
            journal->FileReplaced(win::Narrow(target), *replaced, *identity);
        }
    }
    // Closed only once the file has its final name, so that it is never unheld under the
    // temporary one.
    ::CloseHandle(state->file.Release());
    state.reset();
    return true;
}

void TreeFileWriter::Discard() {
    if (!state) return;
    // Through the handle, while still open, so that it is never unheld under its name and only
    // this file goes, in the folder it was made in.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (state->file.Valid()) {
        ::SetFileInformationByHandle(state->file.Get(), FileDispositionInfo, &disposition,
                                     sizeof disposition);
        ::CloseHandle(state->file.Release());
    }
    state.reset();
}

size_t TreeFileWriter::RemoveAbandonedFiles() {
    if (!state) return 0;
    return RemoveAbandonedIn(state->folder, state->tempName, {});
}

namespace tree_file_test_seam {
// Windows makes no unnamed files: every writer names its file from Open already.
void NameTemporaryFilesFromOpen(bool) {}
}  // namespace tree_file_test_seam

size_t RemoveAbandonedTreeFiles(const std::string& root, const std::string& relativeFolder,
                                const std::set<std::string>& keep) {
    std::vector<std::wstring> parts;
    if (root.empty() || (!relativeFolder.empty() && !SplitRelative(relativeFolder, parts)))
        return 0;
    Chain chain;
    DWORD error = 0;
    const std::wstring folder =
        HoldFolders(chain, root, parts, parts.size(), false, error, nullptr);
    if (folder.empty()) return 0;
    return RemoveAbandonedIn(folder, {}, keep);
}

bool ReadTreeFile(const std::string& root, const std::string& relativePath,
                  std::optional<uint64_t> expectedSize, size_t blockSize,
                  const std::function<bool(const unsigned char* data, size_t size)>& sink,
                  TreeMissingFolders* missing) {
    std::vector<std::wstring> parts;
    if (blockSize == 0 || root.empty() || !PathReadsAsWritten(root) ||
        !SplitRelative(relativePath, parts)) {
        return false;
    }
    if (missing != nullptr && missing->Holds(root, relativePath)) return false;
    Chain chain;
    DWORD error = 0;
    const std::wstring folder = HoldParentFolders(chain, root, parts, false, error);
    if (folder.empty()) {
        // The chain holds the root and the folders entered before the one that failed.
        if (missing != nullptr && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
            missing->Add(root, relativePath, chain.folders.size());
        return false;
    }
    const std::wstring path = folder + L"\\" + parts.back();
    // Looked at before it is opened, so that a link or device is never opened at all.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        return false;
    }
    win::Handle file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
    // Checked again on what was opened: the entry may have been swapped in between.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return false;
    }
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (expectedSize && size != *expectedSize) return false;
    const DWORD chunk = blockSize > 0x10000000u ? 0x10000000u : static_cast<DWORD>(blockSize);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
    uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer.get(), chunk, &got, nullptr)) return false;
        if (got == 0) break;
        total += got;
        if (!sink(buffer.get(), got)) return false;
    }
    // A file that grew or shrank while it was read is not the file that was sized.
    return total == size;
}

struct TreeEntryKeys::Cache {
    // A folder's path and a short name in it -> the long name it resolves to (empty: none).
    std::unordered_map<std::wstring, std::wstring> longNames;
};

TreeEntryKeys::TreeEntryKeys() : cache(std::make_unique<Cache>()) {}
TreeEntryKeys::~TreeEntryKeys() = default;

std::string TreeEntryKeys::Key(const std::string& root, const std::string& relativePath) {
    std::wstring path = win::Wide(root);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    std::string::size_type start = 0;
    for (;;) {
        const auto slash = relativePath.find('/', start);
        std::wstring name = win::Wide(relativePath.substr(start, slash - start));
        // A short name the system makes always holds a tilde ("LONGFI~1", or Wine's "LONG~ZAT");
        // a name without one differs from the long name it stands for only in case, which the
        // folding below takes care of. Wildcards would make the look-up a search.
        if (name.find(L'~') != std::wstring::npos &&
            name.find_first_of(L"*?<>\"") == std::wstring::npos) {
            const std::wstring asked = path + L"\\" + name;
            auto known = cache->longNames.find(asked);
            if (known == cache->longNames.end()) {
                WIN32_FIND_DATAW found{};
                const HANDLE find = ::FindFirstFileExW(asked.c_str(), FindExInfoBasic, &found,
                                                       FindExSearchNameMatch, nullptr, 0);
                std::wstring longName;
                if (find != INVALID_HANDLE_VALUE) {
                    longName = found.cFileName;
                    ::FindClose(find);
                }
                known = cache->longNames.emplace(asked, std::move(longName)).first;
            }
            if (!known->second.empty()) name = known->second;
        }
        path += L"\\" + name;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // Upper case as the file system compares names, the same in every locale.
    const int size = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(),
                                    static_cast<int>(path.size()), nullptr, 0);
    if (size <= 0) return win::Narrow(path);
    std::wstring folded(static_cast<size_t>(size), L'\0');
    ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(), static_cast<int>(path.size()),
                   folded.data(), size);
    return win::Narrow(folded);
}

}  // namespace platform
