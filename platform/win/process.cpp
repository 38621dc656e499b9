#include "platform/process.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include <vector>

#include "platform/program_search.h"
#include "platform/win/wide.h"

namespace platform {
namespace {

// Quotes one argument so that the Windows splitting rules give it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// The command line goes into a writable buffer of its own: CreateProcessW may change it.
// With a program, CreateProcessW starts exactly that file; without one it takes the line's
// first word, which must then name a folder as well (see ProgramOf).
bool Create(const std::wstring& program, std::wstring commandLine, const std::wstring& workingDir,
            DWORD flags, uint16_t showCommand, PROCESS_INFORMATION& process) {
    if (commandLine.empty() || commandLine.find(L'\0') != std::wstring::npos ||
        program.find(L'\0') != std::wstring::npos || workingDir.find(L'\0') != std::wstring::npos) {
        return false;
    }
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand;
    process = PROCESS_INFORMATION{};
    return ::CreateProcessW(program.empty() ? nullptr : program.c_str(), buffer.data(), nullptr,
                            nullptr, FALSE, flags, nullptr,
                            workingDir.empty() ? nullptr : workingDir.c_str(), &startup,
                            &process) != 0;
}

// The program a command line starts. A bare name is looked up on PATH alone: CreateProcessW
// would first try the folder of this program and the working folder, where downloads land.
// Empty (CreateProcessW reads the line) for a name with a folder; false when nothing fits.
bool ProgramOf(const std::string& commandLine, std::wstring& program) {
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return false;
    program.clear();
    if (words[0].find_first_of("\\/:") != std::string::npos) return true;
    const std::string found = FindProgramOnPath(words[0]);
    if (found.empty()) return false;
    program = win::Wide(found);
    return true;
}

}  // namespace

std::string SystemProgramPath(const std::string& name) {
    std::vector<wchar_t> buffer(MAX_PATH);
    BOOL wow64 = FALSE;
    const bool redirected = ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
    for (;;) {
        // The system's own folders, not %WINDIR% or %SystemRoot%, which the environment of
        // whoever started this program may have changed.
        const UINT n =
            redirected
                ? ::GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()))
                : ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (n == 0) return name;
        if (n < buffer.size()) {
            std::wstring folder(buffer.data(), n);
            if (folder.back() != L'\\') folder += L'\\';
            if (redirected) folder += L"Sysnative\\";
            return win::Narrow(folder) + name;
        }
        buffer.resize(n);
    }
}

bool RunProcess(ProcessLaunchInfo info, uint16_t showCommand, uint32_t* exitCode) {
    DWORD flags = info.creationFlags;
    if (showCommand == 0) flags |= CREATE_NO_WINDOW;
    PROCESS_INFORMATION process{};
    std::wstring program;
    if (!ProgramOf(info.commandLine, program) ||
        !Create(program, win::Wide(info.commandLine), win::Wide(info.workingDir), flags,
                showCommand, process)) {
        return false;
    }
    win::Handle processHandle(process.hProcess);
    win::Handle threadHandle(process.hThread);
    if (info.wait) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (exitCode != nullptr && ::GetExitCodeProcess(process.hProcess, &code)) *exitCode = code;
    }
    return true;
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDir) {
    if (program.empty()) return false;
    std::wstring commandLine = L"\"" + win::Wide(program) + L"\"";
    if (program.find('"') != std::string::npos) return false;
    for (const std::string& a : arguments) commandLine += L" " + QuoteArgument(win::Wide(a));
    // Its own process group and no console of ours: it outlives this program and a Ctrl+C here.
    PROCESS_INFORMATION process{};
    // The program is used as it stands: named as the application, it is never searched for.
    if (!Create(win::Wide(program), commandLine, win::Wide(workingDir),
                DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, 1, process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

}  // namespace platform
