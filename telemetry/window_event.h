#pragma once
// The installer window's usage records, family "tarnic_event_track".
#include <functional>

#include "telemetry/reporter.h"

namespace tn_reporter {

using IntegerFiller = std::function<void(IntegerMembers&)>;
using StringFiller = std::function<void(StringMembers&)>;

// Starts the text members with "_x" = "tarnic_event_track", lets the fillers (either may be
// empty) add theirs, and reports the record. Skipped when reporter is null.
void ReportWindowEvent(Reporter* reporter, const IntegerFiller& fillIntegers,
                       const StringFiller& fillStrings);

// The common case: "x_event_id" and, when source is not null, "x_source".
void ReportWindowEvent(Reporter* reporter, const std::u16string& eventId,
                       const char16_t* source = nullptr);

}  // namespace tn_reporter
