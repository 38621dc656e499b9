/*
 * Keeps a mutex-guarded journal of created files and folders, each path paired with an identity,
 * and deletes from it on request. Entries are appended or swapped out as whole lists, never erased
 * singly, so the positions held in latestFile stay valid. Deletion works on lists already taken
 * out of the record, after its lock is released.
 */
#include "download/install_record.h"

#include <algorithm>
#include <map>

std::shared_ptr<CInstallRecord> CInstallRecord::ForFolder(const std::u16string& installDir) {
    static std::mutex tableMutex;
    static std::map<std::u16string, std::shared_ptr<CInstallRecord>> table;
    std::lock_guard<std::mutex> lock(tableMutex);
    // Indexing inserts a null pointer for a new folder, and the reference lets the line below fill
    // that slot. Keys compare exactly, so two spellings of one folder get separate records.
    std::shared_ptr<CInstallRecord>& record = table[installDir];
    if (!record) record = std::make_shared<CInstallRecord>();
    return record;
}

void CInstallRecord::FolderMade(const std::string& path, const platform::EntryIdentity& identity) {
    std::lock_guard<std::mutex> lock(mutex);
    folders.push_back({path, identity});
}

void CInstallRecord::FileMade(const std::string& path, const platform::EntryIdentity& identity) {
    std::lock_guard<std::mutex> lock(mutex);
    // The size before the push is the new entry's position: with 3 files held, the path maps to 3.
    // A repeated path points to its newest entry.
    latestFile[path] = files.size();
    files.push_back({path, identity});
}

void CInstallRecord::FileReplaced(const std::string& path, const platform::EntryIdentity& before,
                                  const platform::EntryIdentity& after) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = latestFile.find(path);
    // A differing identity means the replaced file was not the one recorded, so the entry stays
    // unchanged.
    if (it != latestFile.end() && files[it->second].identity == before)
        files[it->second].identity = after;
}

void CInstallRecord::Adopt(CInstallRecord& other) {
    if (&other == this) return;
    std::vector<Entry> otherFiles, otherFolders;
    {
        // The two locks are never held together, so records adopting each other cannot deadlock.
        std::lock_guard<std::mutex> lock(other.mutex);
        otherFiles.swap(other.files);
        otherFolders.swap(other.folders);
        other.latestFile.clear();
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (Entry& file : otherFiles) {
        latestFile[file.path] = files.size();
        files.push_back(std::move(file));
    }
    folders.insert(folders.end(), otherFolders.begin(), otherFolders.end());
}

void CInstallRecord::RemoveRecorded() {
    std::vector<Entry> madeFiles, madeFolders;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Anything recorded during the deletion lands in the emptied lists and waits for a later
        // call.
        madeFiles.swap(files);
        madeFolders.swap(folders);
        latestFile.clear();
    }
    for (const Entry& file : madeFiles) platform::RemoveMadeFile(file.path, file.identity);
    // A folder's path is longer than that of every folder holding it, so the longest go first
    // and each is empty by the time its turn comes, unless something was kept inside.
    std::stable_sort(madeFolders.begin(), madeFolders.end(),
                     [](const Entry& a, const Entry& b) { return a.path.size() > b.path.size(); });
    for (const Entry& folder : madeFolders)
        platform::RemoveMadeFolder(folder.path, folder.identity);
}

size_t CInstallRecord::FileCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return files.size();
}

size_t CInstallRecord::FolderCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return folders.size();
}
