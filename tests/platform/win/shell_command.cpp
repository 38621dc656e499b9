/*
 * Runs a command through /bin/sh, true only when RunProgram gives 0, and turns paths into the
 * names that shell uses.
 */
#include "tests/platform/shell_command.h"

#include "tests/support_server/launcher_client.h"
#include "tests/support_server/test_server.h"

namespace platform_test {

bool RunShellCommand(const std::string& command) {
    return kelvane_test::RunProgram({"/bin/sh", "-c", command}) == 0;
}

std::string ShellName(const std::string& path) {
    return kelvane_test::LinuxName(path);
}

}  // namespace platform_test
