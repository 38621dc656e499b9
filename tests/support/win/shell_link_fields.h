#pragma once
// A .lnk file read back through IShellLinkW, as the shell reads it.
#include <filesystem>
#include <string>

namespace support_test {

struct LinkFields {
    bool loaded = false;    // the file loaded as a link; every field below is empty otherwise
    std::wstring path;      // the link's plain path (Wine reads it back in the ANSI code page)
    std::wstring itemPath;  // the target as the link's item list names it: what the shell starts
    std::wstring arguments, folder, description;
    int show = 0;
};

// The fields of the link at file.
LinkFields LoadLink(const std::filesystem::path& file);

}  // namespace support_test
