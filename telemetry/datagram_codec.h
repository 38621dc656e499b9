#pragma once
// The collector datagram: the zlib stream (RFC 1950) of one record's JSON text, nothing else.
#include <cstddef>
#include <string>

namespace tn_reporter {

// One-shot compression at the default level into a buffer of the compression bound. Returns
// false when zlib refuses.
bool CompressRecord(const std::string& text, std::string& datagram);

// Records are small; a datagram that inflates past this is refused rather than held in memory.
inline constexpr size_t kMaxRecordText = 1 << 20;

// Inflates a datagram that holds exactly one complete zlib stream. Returns false, with a short
// reason, for anything else (not zlib, damaged, cut short, trailing bytes, or a text longer
// than kMaxRecordText).
bool InflateDatagram(const std::string& datagram, std::string& text, std::string& reason);

}  // namespace tn_reporter
