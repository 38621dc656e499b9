#include "platform/calendar.h"

#include <time.h>

#include "platform/calendar_fields.h"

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
    if (::localtime_r(&when, &parts) == nullptr) return {};
    return LocalTimeFromTm(parts);
}

}  // namespace platform
