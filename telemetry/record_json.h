#pragma once
// The JSON text of one event record: an indented object holding the text members first, then
// the whole-number members, converted to UTF-8, with no line feed after the closing brace.
#include <string>

#include "telemetry/report_data.h"

namespace tn_reporter {

// Either group may be null (absent).
std::string FormatRecord(const StringMembers* strings, const IntegerMembers* integers);

// The same JSON object on one line without spaces, for logs that keep a record per line.
// Returns false when text is not one JSON value.
bool CompactRecord(const std::string& text, std::string& line);

}  // namespace tn_reporter
