#pragma once
// What one install wrote into its folder during this run of the program: the folders it made and
// the files that took names nothing held before. A stopped install takes back exactly that and
// nothing else, so whatever the folder held before (the user's own files, an older install, a
// file under a listed name) stays as it was. The download task and the window record into the
// one record of their install folder; the window's stop removes what it holds.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/made_entry.h"

class CInstallRecord final : public platform::MadeEntryJournal {
  public:
    CInstallRecord() = default;
    CInstallRecord(const CInstallRecord&) = delete;
    CInstallRecord& operator=(const CInstallRecord&) = delete;

    // The process's record of the install folder, as the folder was given to the download
    // manager; made on first use and kept for the process's life.
    static std::shared_ptr<CInstallRecord> ForFolder(const std::u16string& installDir);

    void FolderMade(const std::string& path, const platform::EntryIdentity& identity) override;
    void FileMade(const std::string& path, const platform::EntryIdentity& identity) override;
    // A file of this install that is replaced (fetched again) stays this install's; any other
    // entry that is replaced stays another's.
    void FileReplaced(const std::string& path, const platform::EntryIdentity& before,
                      const platform::EntryIdentity& after) override;
    // Takes over everything other holds (other is left empty).
    void Adopt(CInstallRecord& other);

    // Removes the recorded files, then the recorded folders deepest first, each only while the
    // name still leads to what was made, and a folder only once empty. What cannot go (a file
    // made read-only or in use, a folder the user put something in) stays, and so do the
    // folders above it; nothing is reported. The record is empty afterwards.
    void RemoveRecorded();

    size_t FileCount() const;
    size_t FolderCount() const;

  private:
    struct Entry {
        std::string path;
        platform::EntryIdentity identity;
    };
    mutable std::mutex mutex;
    std::vector<Entry> files;
    // path -> the latest of files with that path.
    std::unordered_map<std::string, size_t> latestFile;
    std::vector<Entry> folders;
};
