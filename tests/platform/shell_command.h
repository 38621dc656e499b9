#pragma once
// Commands of the build machine's shell, for fixtures made with its tools (openssl,
// osslsigncode) while a test runs. A Windows test under Wine runs them as Linux programs
// through kelvane-test-launcher (posix/shell_command.cpp, win/shell_command.cpp).
#include <string>

namespace platform_test {

// Runs command with /bin/sh and waits for it; true when it exits with 0.
bool RunShellCommand(const std::string& command);

// A path of this process as that shell names the same file.
std::string ShellName(const std::string& path);

}  // namespace platform_test
