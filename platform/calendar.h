#pragma once
// Seconds since 1970 (UTC) and their calendar form in the computer's time zone.
#include <cstdint>

#include "platform/local_time.h"

namespace platform {

int64_t CurrentUnixSeconds();

// Daylight saving included; the millisecond field is 0. The zone is the user's: on POSIX the
// one tzset() set up (a process that changes TZ at run time calls tzset() first), on Windows
// the one of the Windows settings. A time the calendar cannot hold gives all fields 0.
LocalTime LocalTimeOf(int64_t unixSeconds);

}  // namespace platform
