#include "download/listed_files.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "download/content_path.h"
#include "platform/file_system.h"
#include "platform/tree_file.h"

std::list<FileEntry> FindFilesNotInPlace(const std::list<FileEntry>& listed) {
    // The same key as the pending list is made with, so both pick the same writer of a file
    // (on Windows "Bin/a.dll" and "bin/A.DLL" are one file, whose size is the last one's).
    platform::TreeEntryKeys names;
    std::unordered_map<std::string, const FileEntry*> lastWriter;
    lastWriter.reserve(listed.size());
    std::vector<std::string> keys;
    keys.reserve(listed.size());
    for (const FileEntry& entry : listed) {
        keys.push_back(names.Key(entry.installDir, entry.path));
        lastWriter[keys.back()] = &entry;
    }
    std::list<FileEntry> missing;
    size_t index = 0;
    for (const FileEntry& entry : listed) {
        if (lastWriter[keys[index++]] != &entry) continue;
        const std::optional<uint64_t> size =
            platform::PlainFileSize(MakeLocalPath(entry.installDir, entry.path));
        if (!size || (!entry.sizeUnknown && *size != entry.fileSize)) missing.push_back(entry);
    }
    return missing;
}

size_t SweepAbandonedPartFiles(const std::list<FileEntry>& listed) {
    // (install folder, folder below it) -> the names the list gives files there.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> folders;
    for (const FileEntry& entry : listed) {
        const auto slash = entry.path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : entry.path.substr(0, slash);
        const std::string name =
            slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
        folders[{entry.installDir, folder}].insert(name);
        // The folders holding it are named too: an older list may have had files there. A
        // folder already in has its outer ones in as well.
        std::string outer = folder;
        while (!outer.empty()) {
            const auto up = outer.find_last_of('/');
            outer = up == std::string::npos ? std::string() : outer.substr(0, up);
            if (!folders.try_emplace({entry.installDir, outer}).second) break;
        }
    }
    size_t removed = 0;
    for (const auto& [where, names] : folders)
        removed += platform::RemoveAbandonedTreeFiles(where.first, where.second, names);
    return removed;
}
