#pragma once
// Paths of the Windows tests, which hold Chinese names: the narrow forms the code under test
// takes are UTF-8, and files are opened through the wide path, never the ANSI code page.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text.h"

namespace win_test {

inline std::string Utf8(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    return platform::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace win_test
