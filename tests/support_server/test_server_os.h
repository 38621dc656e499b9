#pragma once
// The system-specific half of the content-server fixture: how the server is started and
// stopped, temp folders, the environment, the local clock. One implementation per system
// (posix/test_server.cpp, win/test_server.cpp), chosen by CMake.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvane_test {

// A running kelvane-content-server, watching its standard input: it ends when that closes.
class ServerProcess {
  public:
    virtual ~ServerProcess() = default;
    // Ends the server (bounded in time) and waits for it.
    virtual void Stop() = 0;
};

// Starts args (args[0] the server) with the extra environment entries, and returns it with the
// first line it printed (without the newline), or an empty line when none came within 20 s.
std::unique_ptr<ServerProcess> StartServer(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env, std::string& firstLine);

// "YYYYMMDDhhmm" of the time in this process's local zone.
std::string LocalTimestamp(int64_t unixSeconds);

}  // namespace kelvane_test
