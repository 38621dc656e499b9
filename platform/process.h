#pragma once
// Starting other programs: the downloads' helper installers (optionally waiting for them) and
// the installed launcher or accelerator, which must outlive this program. No shell is involved:
// on Windows the command line goes to CreateProcessW as it stands; elsewhere it is split into
// arguments the way Windows programs split theirs, so quoting that works there works here, and
// nothing in a path is ever interpreted by a shell.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Show commands. A hidden program gets no window (on systems without windows: no terminal,
// its standard streams go to the null device).
inline constexpr uint16_t SW_HIDE = 0;
inline constexpr uint16_t SW_SHOWNORMAL = 1;

struct ProcessLaunchInfo {
    std::string commandLine;     // UTF-8, program first
    uint32_t creationFlags = 0;  // accepted for the callers' sake; nothing here depends on them
    std::string workingDir;      // UTF-8; empty means the caller's own working folder
    bool wait = false;           // wait until the program has ended
};

// True when the program was started. With wait and a non-null exitCode, the program's exit
// code is stored there (a program ended by a signal gives 128 plus the signal number). A program
// named without a folder is looked up on PATH; a relative path is taken from the caller's working
// folder, not from workingDir. A program that is missing, not executable or cannot be
// loaded gives false. Without wait, the ended process is reaped in the background.
bool RunProcess(ProcessLaunchInfo info, uint16_t showCommand, uint32_t* exitCode = nullptr);

// Where the system's own program of that name (such as "dism.exe") is started from. On Windows
// it is the file in the system folder: under WoW64, where this 32-bit program's System32 is
// redirected to the 32-bit SysWOW64, the 64-bit one through "Sysnative" (a 32-bit servicing
// tool refuses a running 64-bit Windows), else System32's; never the program's own folder, the
// working folder or PATH, where others may place a program of the name. Elsewhere the name as it
// stands, which RunProcess looks up on PATH.
std::string SystemProgramPath(const std::string& name);

// Splits a command line into arguments by the Windows rules: white space separates arguments
// outside double quotes; 2n backslashes before a quote give n backslashes and the quote
// toggles quoting; 2n+1 backslashes before a quote give n backslashes and a literal quote;
// other backslashes are literal; "" inside quotes gives a literal quote. The first argument
// (the program) follows the simpler rule Windows uses for it: it runs to the next white
// space, or between quotes to the next quote, and backslashes are always literal.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts program (a path, used as it stands: no PATH lookup) with the given arguments (not
// including the program itself) in workingDir (empty: the caller's). The program gets a
// session of its own and /dev/null as its standard streams, so it keeps running after this
// program ends and holds none of its pipes open; no zombie is left behind. True when the
// program was started.
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDir);

}  // namespace platform
