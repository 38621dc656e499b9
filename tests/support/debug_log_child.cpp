// One run of a program that logs: debug_log_child <module path> <marker root> <message>.
// Writes the message through the file writer and exits.
#include <cstdio>

#include "support/debug_log.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: debug_log_child MODULE ROOT MESSAGE\n");
        return 2;
    }
    CDebugLog::SetMarkerRootForTesting(argv[2]);
    DebugLog().Initialize(argv[1]);
    DebugLog().StartWriter();
    LogError(argv[3]);
    DebugLog().StopWriter();
    DebugLog().Shutdown();
    return 0;
}
