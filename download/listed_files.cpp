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

std::vector<bool> FindLastWriters(const FileEntryList& listed) {
    platform::TreeEntryKeys names;
    std::unordered_map<std::string, uint32_t> lastWriter;
    lastWriter.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        const FileEntryView entry = listed.View(i);
        lastWriter[names.Key(std::string(entry.installDir), std::string(entry.path))] =
            static_cast<uint32_t>(i);
    }
    std::vector<bool> isLast(listed.size(), false);
    for (const auto& [key, index] : lastWriter) isLast[index] = true;
    return isLast;
}

std::vector<uint32_t> FindFilesNotInPlace(const FileEntryList& listed) {
    // The same writers as the pending list is made with, taken again: the folders the transfer
    // made may resolve short names the list gave before them.
    const std::vector<bool> lastWriters = FindLastWriters(listed);
    std::vector<uint32_t> missing;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (!lastWriters[i]) continue;
        const FileEntryView entry = listed.View(i);
        const std::optional<uint64_t> size = platform::PlainFileSize(
            MakeLocalPath(std::string(entry.installDir), std::string(entry.path)));
        if (!size || (!entry.sizeUnknown && *size != entry.fileSize)) {
            missing.push_back(static_cast<uint32_t>(i));
        }
    }
    return missing;
}

size_t SweepAbandonedPartFiles(const FileEntryList& listed) {
    // (install folder, folder below it) -> the names the list gives files there.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> folders;
    std::string installDir;
    for (size_t i = 0; i < listed.size(); ++i) {
        const FileEntryView entry = listed.View(i);
        const auto slash = entry.path.find_last_of('/');
        const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                                 : entry.path.substr(0, slash));
        const std::string name(slash == std::string_view::npos ? entry.path
                                                               : entry.path.substr(slash + 1));
        if (installDir != entry.installDir) installDir.assign(entry.installDir);
        folders[{installDir, folder}].insert(name);
        // The folders holding it are named too: an older list may have had files there. A
        // folder already in has its outer ones in as well.
        std::string outer = folder;
        while (!outer.empty()) {
            const auto up = outer.find_last_of('/');
            outer = up == std::string::npos ? std::string() : outer.substr(0, up);
            if (!folders.try_emplace({installDir, outer}).second) break;
        }
    }
    size_t removed = 0;
    for (const auto& [where, names] : folders)
        removed += platform::RemoveAbandonedTreeFiles(where.first, where.second, names);
    return removed;
}
