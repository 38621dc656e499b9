#pragma once
// Windows build only: Linux programs started for a test through kelvane-test-launcher (see
// launcher.cpp), implemented in win/test_server.cpp.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvane_test {

// Starts args (args[0] a Linux program; Windows paths among them are turned into Linux names)
// in mode "serve", "run" or "run-quiet" with the extra environment entries, and returns the
// launcher's connection (a SOCKET). Throws std::runtime_error when the launcher does not start.
intptr_t LaunchLinuxProgram(const std::string& mode,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const std::vector<std::string>& args);

// Waits until the connection has bytes (or its end) to read; false on timeout.
bool WaitForLauncher(intptr_t connection, std::chrono::milliseconds timeout);

// A Windows path ("C:\\..." or "C:/...") as the Linux programs see it; other text as it is.
// Throws std::runtime_error when Wine gives the path no Linux name.
std::string LinuxName(const std::string& path);

// Reads on into text until the launcher's "\nexit N\n" has come and returns N: the program's
// exit status, -1 when it did not exit normally or nothing came within timeout.
int LaunchedExitStatus(intptr_t connection, std::string& text, std::chrono::seconds timeout);

}  // namespace kelvane_test
