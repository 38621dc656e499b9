#include "platform/local_time.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
#include "platform/win/system_time.h"
// clang-format on

namespace platform {

LocalTime CurrentLocalTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return LocalTimeFromSystemTime(now);
}

}  // namespace platform
