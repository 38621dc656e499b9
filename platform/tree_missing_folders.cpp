/*
 * Remembers, for one root at a time, the path prefixes whose folders are missing, and tests a
 * later path by looking up its own prefixes among them.
 */
#include "platform/tree_missing_folders.h"

namespace platform {

bool TreeMissingFolders::Holds(const std::string& atRoot, std::string_view relativePath) const {
    if (folders.empty() || atRoot != root) return false;
    if (folders.count(std::string_view()) != 0) return true;
    for (size_t slash = relativePath.find('/'); slash != std::string_view::npos;
         slash = relativePath.find('/', slash + 1)) {
        // For "a/b/c.txt" this tries "a", then "a/b", never the whole path.
        if (folders.count(relativePath.substr(0, slash)) != 0) return true;
    }
    return false;
}

void TreeMissingFolders::Add(const std::string& atRoot, std::string_view relativePath,
                             size_t parts) {
    if (atRoot != root) {
        folders.clear();
        root = atRoot;
    }
    size_t end = 0;
    for (size_t i = 0; i < parts; ++i) {
        const size_t slash = relativePath.find('/', i == 0 ? 0 : end + 1);
        // The last part is the file itself, never a folder.
        if (slash == std::string_view::npos) return;
        end = slash;
    }
    // Parts 2 of "a/b/c.txt" stores "a/b"; parts 0 skips the loop and stores "", which covers
    // everything below the root.
    folders.emplace(relativePath.substr(0, end));
}

}  // namespace platform
