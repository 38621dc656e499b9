#pragma once
// Seconds since 1970 (UTC) and their calendar form in the computer's time zone.
#include <cstdint>

#include "platform/local_time.h"

namespace platform {

int64_t CurrentUnixSeconds();

// Daylight saving included; the millisecond field is 0. Reads the zone set up by tzset(),
// so a process that changes TZ at run time calls tzset() first. A time the calendar cannot hold
// gives all fields 0.
LocalTime LocalTimeOf(int64_t unixSeconds);

}  // namespace platform
