#pragma once
// Files below an install folder, reached without ever leaving it. Every folder below the root is
// entered without following a link (a missing one is made on the way), and nothing but a regular
// file is ever opened, so a link, a FIFO or a device placed in the folder can neither redirect a
// write nor block the caller. Paths are UTF-8. The root is the folder as the user gave it and may
// itself be reached through links; the relative path has "/" between its parts and no empty, "."
// or ".." part.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform {

class MadeEntryJournal;
class TreeMissingFolders;

// The folders that the writers of one pass over a root go through, kept from one file to the
// next: a file in a folder the previous one also went through reaches it without entering it
// again. A folder is kept only while its name still leads to it (Windows: held without delete
// sharing, so nobody can rename or replace it, and its name asked again before each use; POSIX:
// its name looked at again before each use), so a folder swapped for a link or renamed away in
// between is entered afresh, with all the checks of a first entry. Meant for the writers of one
// thread, one after the other; a writer keeps what it uses until it is done, whatever the next
// one takes.
class TreeFolders {
  public:
    TreeFolders();
    ~TreeFolders();
    TreeFolders(const TreeFolders&) = delete;
    TreeFolders& operator=(const TreeFolders&) = delete;

    // What is held, as each system's writer keeps it.
    struct Chain;

  private:
    friend class TreeFileWriter;
    std::unique_ptr<Chain> chain;
};

// One file being written: a fresh temporary file beside its final name that takes that name only
// on Commit. Where the file system makes files with no name (POSIX, O_TMPFILE) the file has none
// until then, so a run killed meanwhile leaves nothing; elsewhere it has a temporary name of its
// own. Whatever else happens, the final name keeps what it held before, and an uncommitted writer
// removes only the temporary file it made itself. For as long as the temporary file has its name
// the writer holds it (a lock on POSIX, its open handle on Windows), which is how another run
// tells a live writer's file from one left behind by a run that was killed.
class TreeFileWriter {
  public:
    TreeFileWriter();
    // Discards an uncommitted file.
    ~TreeFileWriter();
    TreeFileWriter(const TreeFileWriter&) = delete;
    TreeFileWriter& operator=(const TreeFileWriter&) = delete;

    enum class OpenResult {
        Opened,
        // The root or a folder on the way is missing and cannot be made, is a link, or is not
        // a folder.
        FolderFailed,
        // The folder is there, but the temporary file cannot be made in it.
        FileFailed,
        // The file's path, or its temporary file's, is longer than the system takes (Windows:
        // 259 characters, the MAX_PATH that programs reading the folder build with; POSIX:
        // NAME_MAX per name, PATH_MAX in all). Nothing was made.
        PathTooLong,
    };
    // Every folder this writer makes and every file it gives a name nothing held before is told
    // to the journal (not owned; null for none), from Open and Commit.
    void SetJournal(MadeEntryJournal* journal);
    // The folders kept across files (not owned; null: each Open enters every folder afresh and
    // lets go of them when the file is done).
    void SetFolders(TreeFolders* folders);
    // Makes the root when it is missing, enters (making where missing) each folder of
    // relativePath below it and creates the temporary file in the last one. On failure the OS
    // error is in errorText as "code:text".
    OpenResult Open(const std::string& root, const std::string& relativePath,
                    std::string& errorText);
    // Appends the bytes; false when they could not all be written.
    bool Write(const void* data, size_t size);
    uint64_t BytesWritten() const;
    // Closes the temporary file and renames it over the final name. A link or other entry at the
    // final name is replaced, never followed; a folder there stays, and Commit fails. On failure
    // the temporary file is removed.
    bool Commit(std::string& errorText);
    // Closes and removes the temporary file; nothing else is touched. Harmless when not open.
    void Discard();
    // After a successful Open: removes, from the folder the temporary file is in, the temporary
    // files that killed runs left behind. Only entries of the temporary files' own name shape
    // that are regular files with a single name and that no live writer holds (in this process
    // or another) are removed; links, folders and every other entry stay untouched, and nothing
    // is followed. Returns how many were removed.
    size_t RemoveAbandonedFiles();

  private:
    struct State;
    std::unique_ptr<State> state;
    MadeEntryJournal* journal = nullptr;
    TreeFolders* folders = nullptr;
};

// Whether two listed paths below a root name one file as the system reads names now: the same
// key, the same file. On Windows names compare without regard to case, and a folder or file
// that exists may be named by its short (8.3) name as well: such parts are taken by the long
// name the system resolves them to, and the whole is folded to upper case. Elsewhere the key is
// the path as it stands. Remembers the short names it has resolved; meant for one pass over a
// file list, never for opening anything.
class TreeEntryKeys {
  public:
    TreeEntryKeys();
    ~TreeEntryKeys();
    TreeEntryKeys(const TreeEntryKeys&) = delete;
    TreeEntryKeys& operator=(const TreeEntryKeys&) = delete;

    std::string Key(const std::string& root, const std::string& relativePath);

  private:
    struct Cache;
    std::unique_ptr<Cache> cache;
};

// The clean-up of RemoveAbandonedFiles for a folder no writer has open: relativeFolder below
// root ("" for root itself), entered without following links and never made. Names in keep
// (names the current file list gives files of that folder) stay whatever their shape; on
// Windows they are compared without regard to case, as the system compares them. Returns how
// many were removed.
size_t RemoveAbandonedTreeFiles(const std::string& root, const std::string& relativeFolder,
                                const std::set<std::string>& keep);

// Reads the regular file at relativePath below root front to back in blocks of blockSize bytes,
// handing each block to sink, but only when the file has exactly expectedSize bytes (any size when
// none is given). False when there is no such regular file (missing, a link anywhere below the
// root, a FIFO, another size), when reading fails, or when sink returns false. With missing (not
// owned), a file below a folder it holds is taken as missing without a look, and a folder found
// missing on the way is added to it.
bool ReadTreeFile(const std::string& root, const std::string& relativePath,
                  std::optional<uint64_t> expectedSize, size_t blockSize,
                  const std::function<bool(const unsigned char* data, size_t size)>& sink,
                  TreeMissingFolders* missing = nullptr);

}  // namespace platform
