#pragma once
// Removing what an install left, writing a small file in place of an old one, and the
// process's working folder. Paths are UTF-8. Overlong paths (beyond what the kernel accepts)
// fail like any other path. Existence tests and folder creation: platform/file_system.h.
#include <string>

namespace platform {

// True when path names a folder (following links).
bool IsFolder(const std::string& path);

// Deletes the folder and everything inside it. Symbolic links are removed as links, never
// followed, so nothing outside the tree is touched; a link given as the folder itself is
// removed alone. Entries that cannot be deleted stay, and so do the folders holding them.
// True when nothing is left at path.
bool DeleteFolderTree(const std::string& path);

// Removes an empty folder; a folder that still holds something stays (false).
bool RemoveEmptyFolder(const std::string& path);

// Writes content to path with the given permission bits, replacing what was there (a link
// at path is replaced, not followed). Readers see the old file or the whole new one, never a
// part: the text goes to a temporary file in the same folder that is then renamed.
bool WriteFileReplacing(const std::string& path, const std::string& content, unsigned mode);

// Reads a whole regular file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);

// Makes path the process's working folder.
bool SetCurrentFolder(const std::string& path);

// path itself when absolute, else the working folder joined with it (not normalised, links
// not resolved), on Windows with "\\" between all its parts; empty when the working folder cannot
// be read.
std::string AbsolutePath(const std::string& path);

// True when path is a folder in which this process can create files now: a file is made and
// removed again, so read-only mounts, permissions and access rules all count.
bool CanCreateFilesIn(const std::string& path);

}  // namespace platform
