#include "platform/calendar.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <time.h>
// clang-format on

#include "platform/calendar_fields.h"

namespace platform {

int64_t CurrentUnixSeconds() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100 ns ticks since 1601 to seconds since 1970.
    return static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;
}

LocalTime LocalTimeOf(int64_t unixSeconds) {
    const __time64_t when = static_cast<__time64_t>(unixSeconds);
    tm parts{};
    // The _s form fills the caller's structure, so several threads may convert at once.
    if (::_localtime64_s(&parts, &when) != 0) return {};
    return LocalTimeFromTm(parts);
}

}  // namespace platform
