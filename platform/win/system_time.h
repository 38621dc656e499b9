#pragma once
// The calendar fields of a Win32 SYSTEMTIME, shared by the clock and the time conversion.

// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include "platform/local_time.h"

namespace platform {

inline LocalTime LocalTimeFromSystemTime(const SYSTEMTIME& s) {
    LocalTime t;
    t.year = s.wYear;
    t.month = s.wMonth;
    t.day = s.wDay;
    t.hour = s.wHour;
    t.minute = s.wMinute;
    t.second = s.wSecond;
    t.millisecond = s.wMilliseconds;
    return t;
}

}  // namespace platform
