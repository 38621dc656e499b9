#include "platform/calendar.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
#include "platform/win/system_time.h"
// clang-format on

namespace platform {

namespace {

// Seconds from 1601 (the FILETIME epoch) to 1970.
constexpr int64_t kEpochGap = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

}  // namespace

int64_t CurrentUnixSeconds() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochGap;
}

// The zone is the one the user chose in the Windows settings, as GetLocalTime has it. The C
// library's localtime would prefer a TZ variable in the environment (set by Unix-style shells,
// and passed on by Wine), misread any zone name that is not in its own "CST-8" form as UTC, and
// it gives up after the year 3000.
LocalTime LocalTimeOf(int64_t unixSeconds) {
    if (unixSeconds < -kEpochGap || unixSeconds > INT64_MAX / kTicksPerSecond - kEpochGap)
        return {};
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds + kEpochGap) * kTicksPerSecond;
    const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!::FileTimeToSystemTime(&when, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return {};
    // Whole seconds went in, so the millisecond field is 0, as the header says.
    return LocalTimeFromSystemTime(local);
}

}  // namespace platform
