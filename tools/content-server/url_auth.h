#pragma once
// The CDN-style signed path check: /<YYYYMMDDHHMM>/<md5hex>/<path>, with the digest taken over
// key + timestamp + path exactly as the path stands in the request (escapes untouched).
#include <cstdint>
#include <string>

namespace content_server {

struct AuthResult {
    bool ok = false;
    // Which check failed: "malformed", "timestamp", "signature", "expired" or "future".
    std::string failure;
    // The path after the signature, as received (still escaped), when the form was right.
    std::string contentPath;
};

// now, ttl and maxAhead in seconds; the timestamp is read in the process's time zone (TZ). A
// stamp later than now + maxAhead is refused, so a client whose clock runs ahead shows up.
AuthResult CheckSignedPath(const std::string& rawPath, const std::string& key, int64_t now,
                           int64_t ttlSeconds, int64_t maxAheadSeconds);

// Seconds since 1970 for a 12-digit local timestamp; false when it is not a real minute.
bool ParseLocalTimestamp(const std::string& digits, int64_t& unixSeconds);

}  // namespace content_server
