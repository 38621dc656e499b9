#pragma once
// The collector datagram: the zlib stream (RFC 1950) of one record's JSON text, nothing else.
#include <string>

namespace tn_reporter {

// One-shot compression at the default level into a buffer of the compression bound. Returns
// false when zlib refuses.
bool CompressRecord(const std::string& text, std::string& datagram);

// Inflates a datagram that holds exactly one complete zlib stream. Returns false, with a short
// reason, for anything else (not zlib, damaged, cut short, or trailing bytes).
bool InflateDatagram(const std::string& datagram, std::string& text, std::string& reason);

}  // namespace tn_reporter
