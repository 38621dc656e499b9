#pragma once
// The calendar fields of a C broken-down time, shared by each system's local-time conversion.

#include <climits>
#include <ctime>

#include "platform/local_time.h"

namespace platform {

// A year past what an int holds gives the empty time rather than an overflow.
inline LocalTime LocalTimeFromTm(const std::tm& parts) {
    LocalTime t;
    if (parts.tm_year > INT_MAX - 1900) return t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    return t;
}

}  // namespace platform
