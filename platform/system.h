#pragma once
// Small process-level services: environment, OS error texts, the debugger output stream,
// the executable's own path, and thread scheduling.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The variable's value, or nothing when it is not set.
std::optional<std::string> GetEnvironmentText(const char* name);

// "code:text" for a system error code (an errno value, or a Windows error code with the
// system's message, netmsg.dll's for network codes).
std::string OsErrorText(int code);

// Writes every byte to the open descriptor, going on after interruptions; false on an error.
bool WriteAll(int fd, const std::string& content);

// The debugger output stream: OutputDebugStringA on Windows, stderr elsewhere. The text is
// written as it stands, in one call.
void OutputDebugText(const std::string& text);

// The program's arguments as UTF-8, argv[0] first. Where the system hands main its arguments
// in a narrow code page (Windows), they are read again from the wide command line, so that
// Chinese folder names arrive whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The characters that separate folders in a path: "/" here, "\\/" on Windows. The first is
// the system's own, the one paths are joined with.
const char* PathSeparators();

// The root folder where machine-wide marker files are looked for: "/", or "C:\\" on Windows.
std::string SystemRootFolder();

// Full path of the running executable (UTF-8), empty when it cannot be read.
std::string ExecutablePath();

// Gives up the rest of the time slice.
void YieldThread();
void SleepMs(uint32_t milliseconds);

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

}  // namespace platform
