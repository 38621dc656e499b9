#pragma once
// Whether a path can be handed to the system's file calls whole. Paths are UTF-8.
#include <string>

namespace platform {

// True when path is a full path: from the root ("/x"), or on Windows from a drive ("C:\x") or
// a share ("\\server\x"); a path relative to the working folder or drive is not.
bool IsFullPath(const std::string& path);

// True when path fits what the system's plain file calls take: on Windows fewer than MAX_PATH
// (260) UTF-16 units, leaving room for the terminator; elsewhere fewer than PATH_MAX bytes with
// every component within the file system's own name limit (NAME_MAX, asked of the deepest part
// of the path that exists). A path that does not fit would be cut or refused part way through
// an install, so callers refuse it before writing anything.
bool PathFitsSystemLimits(const std::string& path);

}  // namespace platform
