/*
 * Judges a path by its text alone, without asking the disk whether it exists.
 */
#include "platform/path_limits.h"

#include "platform/win/wide.h"

namespace platform {

bool IsFullPath(const std::string& path) {
    const std::wstring wide = win::Wide(path);
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool drive =
        wide.size() >= 3 && wide[1] == L':' && separator(wide[2]) &&
        ((wide[0] >= L'A' && wide[0] <= L'Z') || (wide[0] >= L'a' && wide[0] <= L'z'));
    const bool share =
        wide.size() >= 3 && separator(wide[0]) && separator(wide[1]) && !separator(wide[2]);
    return drive || share;
}

bool PathFitsSystemLimits(const std::string& path) {
    const std::wstring wide = win::Wide(path);
    // MAX_PATH (260) counts the terminating null, so 259 UTF-16 units still fit and 260 do not.
    return !wide.empty() && wide.size() < MAX_PATH;
}

}  // namespace platform
