#pragma once
// TEST SEAM ONLY. Lets tests shorten the low-speed window of every CHttpClient built after the
// call, so the stall abort can be exercised in seconds. The product never calls this; there is
// no setting behind it.
#include <cstdint>

namespace http_client_test_seam {

// seconds > 0 replaces the 60 s window of clients built from now on; 0 restores it.
void OverrideLowSpeedTime(int32_t seconds);

}  // namespace http_client_test_seam
