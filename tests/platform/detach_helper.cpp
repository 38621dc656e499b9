// Starts its first argument detached, with the remaining arguments, and exits at once: the
// stand-in for an installer that starts the accelerator and closes.
#include <string>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    return platform::StartDetachedProcess(argv[1], arguments, "") ? 0 : 1;
}
