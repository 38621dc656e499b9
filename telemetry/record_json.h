#pragma once
// The JSON text of one event record: an indented object holding the text members first, then
// the whole-number members, converted to UTF-8, with no line feed after the closing brace.
#include <string>

#include "telemetry/report_data.h"

namespace tn_reporter {

// Either group may be null (absent).
std::string FormatRecord(const StringMembers* strings, const IntegerMembers* integers);

// Records are flat objects; a text that nests deeper than this is refused unread.
inline constexpr int kMaxRecordDepth = 16;

// The same JSON object on one line without spaces, for logs that keep a record per line.
// Returns false, with a short reason when asked, when text is not one JSON object or nests
// deeper than kMaxRecordDepth. Neither reading nor writing recurses, whatever the text holds.
bool CompactRecord(const std::string& text, std::string& line, std::string* reason = nullptr);

}  // namespace tn_reporter
