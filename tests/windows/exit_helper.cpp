// Started by the process tests: writes its own path, its working folder and its arguments
// (UTF-8, one a line) to the file named by its first argument, then exits with the code given
// as its second.
// clang-format off
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system.h"
#include "platform/text.h"
// clang-format on

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    if (args.size() < 3) return 100;
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    std::FILE* out =
        _wfopen(reinterpret_cast<const wchar_t*>(platform::Utf8ToUtf16(args[1]).c_str()), L"wb");
    if (out == nullptr) return 101;
    const std::u16string wideSelf(self, self + wcslen(self));
    const std::u16string wideFolder(folder, folder + wcslen(folder));
    std::fprintf(out, "%s\n", platform::Utf16ToUtf8(wideSelf).c_str());
    std::fprintf(out, "%s\n", platform::Utf16ToUtf8(wideFolder).c_str());
    for (size_t i = 3; i < args.size(); ++i) std::fprintf(out, "%s\n", args[i].c_str());
    std::fclose(out);
    return std::atoi(args[2].c_str());
}
