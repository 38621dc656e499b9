/*
 * Runs commands through std::system, counting only status zero as success; paths pass unchanged.
 */
#include "tests/platform/shell_command.h"

#include <cstdlib>

namespace platform_test {

bool RunShellCommand(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string ShellName(const std::string& path) {
    return path;
}

}  // namespace platform_test
