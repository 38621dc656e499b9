#pragma once
// TEST SEAM ONLY. Lets tests shorten the low-speed window of every request prepared after the
// call (whatever window its caller chose), so the stall abort can be exercised in seconds. The
// product never calls this; there is no setting behind it.
#include <cstdint>

namespace http_client_test_seam {

// seconds > 0 replaces the window of requests from now on; 0 restores the callers' own.
void OverrideLowSpeedTime(int32_t seconds);

}  // namespace http_client_test_seam
