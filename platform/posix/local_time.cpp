/*
 * Splits a single reading of the real-time clock into calendar fields and milliseconds, so both
 * describe the same instant.
 */
#include "platform/local_time.h"

#include <time.h>

#include "platform/calendar.h"

namespace platform {

LocalTime CurrentLocalTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    LocalTime t = LocalTimeOf(static_cast<int64_t>(now.tv_sec));
    t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return t;
}

}  // namespace platform
