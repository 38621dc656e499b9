/*
 * Checks a signed request path against a shared key and a time window. CheckSignedPath tests the
 * form first, then the timestamp, the digest and the age, and stops at the first failure. So
 * "expired" and "future" are reported only for a path whose signature matched.
 */
#include "url_auth.h"

#include <time.h>

#include "support/md5.h"

namespace content_server {
namespace {

bool AllOf(const std::string& s, size_t from, size_t count, const char* alphabet) {
    // Must come first: it keeps s[i] below in range.
    if (s.size() < from + count) return false;
    for (size_t i = from; i < from + count; ++i)
        if (std::string_view(alphabet).find(s[i]) == std::string_view::npos) return false;
    return true;
}

// Comparison time does not depend on where the first difference lies.
bool SameDigest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differing bits pile up in diff, which stays 0 only if every byte matches.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

bool ParseLocalTimestamp(const std::string& digits, int64_t& unixSeconds) {
    // With twelve plain digits ensured here, none of the std::stoi calls below can throw.
    if (digits.size() != 12 || !AllOf(digits, 0, 12, "0123456789")) return false;
    tm parts{};
    parts.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
    parts.tm_mday = std::stoi(digits.substr(6, 2));
    parts.tm_hour = std::stoi(digits.substr(8, 2));
    parts.tm_min = std::stoi(digits.substr(10, 2));
    // Negative lets mktime work out whether daylight saving time applies.
    parts.tm_isdst = -1;
    // mktime rewrites its argument, so parts keeps the values as written for the comparison.
    tm checked = parts;
    const time_t when = ::mktime(&checked);
    if (when == static_cast<time_t>(-1)) return false;
    // mktime folds an impossible date (month 13, 31 February) into a real one: refuse those.
    if (checked.tm_year != parts.tm_year || checked.tm_mon != parts.tm_mon ||
        checked.tm_mday != parts.tm_mday || checked.tm_min != parts.tm_min)
        return false;
    unixSeconds = static_cast<int64_t>(when);
    return true;
}

AuthResult CheckSignedPath(const std::string& rawPath, const std::string& key, int64_t now,
                           int64_t ttlSeconds, int64_t maxAheadSeconds) {
    AuthResult result;
    // "/" + 12 digits + "/" + 32 hex digits + "/" + at least one more character.
    if (rawPath.size() < 1 + 12 + 1 + 32 + 2 || rawPath[0] != '/' || rawPath[13] != '/' ||
        rawPath[46] != '/' || !AllOf(rawPath, 1, 12, "0123456789") ||
        !AllOf(rawPath, 14, 32, "0123456789abcdef")) {
        result.failure = "malformed";
        return result;
    }
    const std::string timestamp = rawPath.substr(1, 12);
    const std::string digest = rawPath.substr(14, 32);
    // Keeps its leading slash, which the digest covers, and stays filled when a later check fails.
    result.contentPath = rawPath.substr(46);
    int64_t stamped = 0;
    if (!ParseLocalTimestamp(timestamp, stamped)) {
        result.failure = "timestamp";
        return result;
    }
    if (!SameDigest(Md5Hex(key + timestamp + result.contentPath), digest)) {
        result.failure = "signature";
        return result;
    }
    // Stamps drop the seconds: with a ttl of 1800, a URL made at 12:00:59 is stamped 12:00 and
    // last passes at 12:30:00.
    if (now > stamped + ttlSeconds) {
        result.failure = "expired";
        return result;
    }
    if (stamped > now + maxAheadSeconds) {
        result.failure = "future";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace content_server
