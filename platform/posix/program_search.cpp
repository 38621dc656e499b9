/*
 * Looks through the PATH folders in order for an executable regular file, and names the command
 * that runs Windows programs.
 */
#include "platform/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/system.h"

namespace platform {

std::string FindProgramOnPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const std::optional<std::string> path = GetEnvironmentText("PATH");
    if (!path) return {};
    size_t begin = 0;
    while (begin <= path->size()) {
        size_t end = path->find(':', begin);
        if (end == std::string::npos) end = path->size();
        const std::string folder = path->substr(begin, end - begin);
        begin = end + 1;
        // An empty entry traditionally means the working folder; skipping it and relative entries
        // keeps the result independent of that folder.
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        // Folders can pass the X_OK test too, hence the regular file check.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string WindowsProgramRunner() {
    return "wine";
}

}  // namespace platform
