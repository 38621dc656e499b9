/*
 * Looks for a bare program name in the folders of PATH, in their order, and returns the first
 * candidate that exists and is not a folder, or an empty string. Relative and empty entries are
 * skipped, since they would lead to the working folder.
 */
#include "platform/program_search.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include "platform/system.h"
#include "platform/win/wide.h"

namespace platform {
namespace {

// C:\tools and \\server\share pass; C:tools does not, as it depends on the drive's current folder.
bool IsAbsoluteFolder(const std::wstring& folder) {
    return (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
           folder.rfind(L"\\\\", 0) == 0;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string FindProgramOnPath(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return {};
    const std::optional<std::string> path = GetEnvironmentText("PATH");
    if (!path) return {};
    const std::wstring wideName = win::Wide(name);
    // A dot anywhere counts as an extension: tool is tried as tool, then as tool.exe, in each
    // folder, but tool.1 only as it stands.
    const bool hasExtension = wideName.find(L'.') != std::wstring::npos;
    const std::wstring folders = win::Wide(*path);
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(L';', start);
        if (end == std::wstring::npos) end = folders.size();
        std::wstring folder = folders.substr(start, end - start);
        // Past the last entry this gives size + 1, which ends the loop.
        start = end + 1;
        if (!IsAbsoluteFolder(folder)) continue;
        while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
            folder.pop_back();
        const std::wstring candidate = folder + L"\\" + wideName;
        if (IsFile(candidate)) return win::Narrow(candidate);
        if (!hasExtension && IsFile(candidate + L".exe")) return win::Narrow(candidate + L".exe");
    }
    return {};
}

std::string WindowsProgramRunner() {
    return {};  // Windows programs start by themselves here
}

}  // namespace platform
