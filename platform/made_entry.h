#pragma once
// Files and folders that this program made, told apart from everything else by what they are
// rather than by their names: a name can be taken over, by the user or another program, the
// file behind it cannot. Removing such an entry again checks that the name still leads to the
// very entry that was made, so nothing that was there before, or was put there since, is ever
// removed in its stead. Paths are UTF-8.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Which entry a name leads to: the device (the volume on Windows), the entry's number on it and
// the time it came into being, where the file system keeps one (0 where it does not). An entry
// renamed keeps it; another entry put under the same name has another, even when the system
// gives it the number of one just removed.
struct EntryIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    int64_t bornNs = 0;
    bool operator==(const EntryIdentity&) const = default;
};

// The identity of the entry at path itself (a link is not followed); nothing when there is none.
std::optional<EntryIdentity> IdentityOfEntry(const std::string& path);

// Told of each entry a folder-making or file-writing call made, right after it made it. Called
// on the thread of that call.
class MadeEntryJournal {
  public:
    // A folder that did not exist before was made at path.
    virtual void FolderMade(const std::string& path, const EntryIdentity& identity) = 0;
    // A file took a name at path that nothing held before. A file that replaced another entry
    // is told as a replacement: the name was another's, unless that entry was made here too.
    virtual void FileMade(const std::string& path, const EntryIdentity& identity) = 0;
    // A file took the name at path from the entry identified as before.
    virtual void FileReplaced(const std::string& /*path*/, const EntryIdentity& /*before*/,
                              const EntryIdentity& /*after*/) {}

  protected:
    ~MadeEntryJournal() = default;
};

// Removes the file at path when it is still the one identified: a regular file, not a link,
// with no other name, and not made read-only since (someone meant to keep it). True when it is
// gone.
bool RemoveMadeFile(const std::string& path, const EntryIdentity& identity);

// Removes the folder at path when it is still the one identified, not a link, and empty. True
// when it is gone.
bool RemoveMadeFolder(const std::string& path, const EntryIdentity& identity);

}  // namespace platform
