#include "platform/path_limits.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The name limit of the file system that would hold path: the one of its deepest existing
// folder, since a mount further down is not there yet to ask.
long NameLimit(const std::string& path) {
    std::string folder = path;
    while (!folder.empty()) {
        const size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? std::string(".")
                 : slash == 0               ? std::string("/")
                                            : folder.substr(0, slash);
        errno = 0;
        const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        if (limit > 0) return limit;
        if (folder == "/" || folder == ".") break;
    }
    return NAME_MAX;
}

}  // namespace

bool IsFullPath(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

bool PathFitsSystemLimits(const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX) return false;
    const long nameLimit = NameLimit(path);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (static_cast<long>(end - start) > nameLimit) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace platform
