#include "platform/calendar.h"

#include <time.h>

#include <climits>

namespace platform {

int64_t CurrentUnixSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

LocalTime LocalTimeOf(int64_t unixSeconds) {
    const time_t when = static_cast<time_t>(unixSeconds);
    tm parts{};
    // localtime_r, not localtime: several download tasks sign URLs at once.
    LocalTime t;
    // A year past what an int holds gives the empty time rather than an overflow.
    if (::localtime_r(&when, &parts) == nullptr || parts.tm_year > INT_MAX - 1900) return t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    return t;
}

}  // namespace platform
