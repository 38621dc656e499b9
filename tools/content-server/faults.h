#pragma once
// Faults the server injects for requests whose path matches a pattern, so clients meet real
// misbehaving peers rather than mocks. Rule form: "PATTERN;key=value;key=value...".
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace content_server {

struct Fault {
    std::string rule;     // as given, for the request log
    std::string pattern;  // shell glob ('*' also spans '/'), matched against the raw path
                          // and against the content path behind a signature
    int status = 0;       // answer with this status instead of serving (0: serve normally)
    std::optional<std::string> body;     // body for status answers (default: empty)
    std::string redirect;                // answer 302 with this Location
    int64_t delayMs = 0;                 // wait before answering
    int64_t stallAfter = -1;             // after this many body bytes, send nothing more ...
    int64_t stallMs = 600000;            // ... for this long
    int64_t dropAfter = -1;              // after this many body bytes, close the connection
    int64_t rate = 0;                    // body bytes per second (0: unlimited)
    int64_t extraBytes = 0;              // serve this many zero bytes past the real body
    bool noLength = false;               // no Content-Length: the body ends where the server closes
    int64_t failFirst = -1;              // apply only to the first K matching requests
    std::optional<std::string> endless;  // answer 200 with this text repeated for ever
    std::shared_ptr<std::atomic<int64_t>> matched = std::make_shared<std::atomic<int64_t>>(0);

    bool ShapesTransfer() const {
        return stallAfter >= 0 || dropAfter >= 0 || rate > 0 || extraBytes > 0 || noLength;
    }
};

// Throws std::invalid_argument with a readable message for a bad rule.
Fault ParseFault(const std::string& rule);

// The first fault that matches and still applies (counting it), or null.
const Fault* SelectFault(const std::vector<Fault>& faults, const std::string& rawPath,
                         const std::string& contentPath);

}  // namespace content_server
