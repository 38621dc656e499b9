#pragma once
// The folders below an install folder that one look over a file list found missing, so that the
// files below them are known missing without a look each: in a fresh folder every file of the
// list would otherwise cost the walk down to the first folder that is not there. A folder made
// after it was found missing stays missing for the rest of the look, so the files in it are
// fetched anew, as they would be had the folder been made just after the look. Paths are relative
// to the root as ReadTreeFile takes them.
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace platform {

class TreeMissingFolders {
  public:
    // Whether the root, or a folder on the way to relativePath below it, was found missing.
    bool Holds(const std::string& root, std::string_view relativePath) const;
    // The root was found missing (parts 0), or the folder of the first parts parts of
    // relativePath below it. Another root forgets what was found below the one before.
    void Add(const std::string& root, std::string_view relativePath, size_t parts);

  private:
    std::string root;
    // The missing folders' relative paths; "" for the root.
    std::set<std::string, std::less<>> folders;
};

}  // namespace platform
