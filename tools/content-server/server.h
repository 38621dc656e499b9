#pragma once
// The HTTP(S) side of the content server.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"

namespace content_server {

struct ServerConfig {
    std::string root;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string signingKey;
    int64_t ttlSeconds = 1800;
    // A URL stamped further ahead of this server's clock is refused ("future"). The stamp is
    // the minute the URL was made, so a client whose clock is right is never ahead of it.
    int64_t maxAheadSeconds = 300;
    std::string certFile;  // both set: HTTPS
    std::string keyFile;
    std::string logFile;
    std::string timePath = "/api/time";
    std::string echoPath;  // answers POST with the request body (empty: no echo)
    std::optional<int64_t> timeFixed;
    int64_t timeOffset = 0;
    std::optional<std::string> timeBody;
    int timeStatus = 200;
    std::vector<Fault> faults;
    bool watchStdin = false;
    std::string urlFile;  // also write the base URL here
};

// Serves until SIGINT/SIGTERM (or stdin's end when watchStdin). Prints the base URL on stdout
// as one line once the port is bound. Returns the process exit code.
int RunServer(const ServerConfig& config);

}  // namespace content_server
