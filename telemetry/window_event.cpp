/*
 * Gathers one usage record's integer and string maps and hands both to the reporter; the event-id
 * overload goes through the general one.
 */
#include "telemetry/window_event.h"

namespace tn_reporter {

void ReportWindowEvent(Reporter* reporter, const IntegerFiller& fillIntegers,
                       const StringFiller& fillStrings) {
    if (reporter == nullptr) return;
    IntegerMembers integers;
    StringMembers strings = {{u"_x", u"tarnic_event_track"}};
    if (fillIntegers) fillIntegers(integers);
    if (fillStrings) fillStrings(strings);
    reporter->Report(integers, strings);
}

void ReportWindowEvent(Reporter* reporter, const std::u16string& eventId, const char16_t* source) {
    // The null argument becomes an empty std::function, so the integer map stays as constructed.
    ReportWindowEvent(reporter, nullptr, [&](StringMembers& strings) {
        strings[u"x_event_id"] = eventId;
        if (source != nullptr) strings[u"x_source"] = source;
    });
}

}  // namespace tn_reporter
